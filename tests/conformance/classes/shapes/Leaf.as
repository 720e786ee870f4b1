package shapes {
public class Leaf extends Middle {
    public var lit:int = 5;
    public function Leaf() { }
    override public function who():String { return "leaf " + lit + " " + super.who(); }
    override public function chain():String { return "L" + super.chain(); }
}
}
