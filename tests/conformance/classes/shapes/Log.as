package shapes {
public class Log {
    public static var lines:Array = [];
    public static function add(s:String):void { lines.push(s); }
    public static function take():String { var s:String = lines.join(" | "); lines = []; return s; }
}
}
