package shapes {
public class Rect extends Shape {
    public var w:Number, h:Number;

    public function Rect(w:Number, h:Number) {
        Log.add("Rect before super");
        super("rect");
        this.w = w;
        this.h = h;
    }

    override public function area():Number { return w * h; }
    override public function describe():String { return "Rect: " + super.describe(); }
    override public function get label():String { return "r-" + super.label; }
}
}
