package {
public class Entry {
    private var _name:String;
    public var rank:int;
    public function Entry(name:String, rank:int) { _name = name; this.rank = rank; }
    public function get name():String { return _name; }
}
}
