package lib {
public class Point {
    public var x:Number;
    public function Point(x:Number = 0) { this.x = x; }
    public function toString():String { return "P" + x; }
}
}
