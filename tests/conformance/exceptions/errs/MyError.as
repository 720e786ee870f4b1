package errs {
public class MyError extends Error {
    public var extra:int;
    public function MyError(message:String, extra:int) {
        super(message, 900 + extra);
        this.extra = extra;
    }
}
}
