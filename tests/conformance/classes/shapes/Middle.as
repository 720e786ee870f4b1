package shapes {
public class Middle extends Base {
    public var tag:String = "t" + String(1 + 1);
    public function Middle() {
        super("middle");
        level = 2;
    }
    override public function who():String { return "middle " + tag; }
    override public function chain():String { return "M" + super.chain(); }
}
}
