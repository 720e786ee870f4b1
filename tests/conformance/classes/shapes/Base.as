package shapes {
public class Base {
    public static function kind():String { return "Base.kind"; }
    protected var level:int = 1;
    public function Base(note:String = "default") {
        Log.add("Base(" + note + ") sees " + who());
    }
    public function who():String { return "base"; }
    public function chain():String { return "B" + level; }
}
}
