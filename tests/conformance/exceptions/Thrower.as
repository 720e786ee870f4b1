package {
public class Thrower {
    public function Thrower() {
        throw new Error("from constructor");
    }
}
}
