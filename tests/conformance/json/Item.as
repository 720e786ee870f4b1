package {
public dynamic class Item {
    public var zeta:int = 1;
    public var alpha:String = "a";
    public const BETA:Boolean = true;
    private var hidden:int = 5;
    public function get computed():Number { return 2.5; }
    public function set onlySet(v:int):void {}
    public function method():int { return 0; }
}
}
