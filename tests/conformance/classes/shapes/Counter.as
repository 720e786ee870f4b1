package shapes {
public class Counter {
    public static var count:int = init();
    private static function init():int { Log.add("Counter static init"); return 10; }
    public static function next():int { return ++count; }
    private static var _stored:String = "s";
    public static function get stored():String { return _stored; }
    public static function set stored(v:String):void { _stored = v + "!"; }
    public var n:int = 0;
    public var total:Number = 0.5;
    public function bump():int { n++; this.n += 2; total *= 2; return n; }
    public var readOnly:int = 3;
    public function get onlyGet():int { return 1; }
    public function set onlySet(v:int):void {}
    public function method():int { return 2; }
}
}
