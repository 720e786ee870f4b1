package shapes {
public class Shape implements IShape {
    public static var created:int = 0;
    public static const KIND:String = "shape";
    protected var _label:String;
    private var secret:int = 7;

    public function Shape(label:String = "shape") {
        _label = label;
        created++;
        Log.add("Shape(" + label + ")");
    }

    public function area():Number { return 0; }
    public function get label():String { return _label; }
    public function set label(value:String):void { _label = value.toUpperCase(); }
    public function describe():String { return label + " area " + area(); }
    public function get secretValue():int { return secret; }
    public static function make(label:String):Shape { return new Shape(label); }
    public function toString():String { return "[" + _label + "]"; }
}
}
