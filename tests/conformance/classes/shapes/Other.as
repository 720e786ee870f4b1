package shapes {
public class Other {
    public var pad1:int = 11;
    public var pad2:int = 22;
    public var w:Number = 100;
    public function area():Number { return -1; }
    public function get label():String { return "other"; }
}
}
