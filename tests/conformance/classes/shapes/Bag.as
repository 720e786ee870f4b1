package shapes {
public dynamic class Bag {
    public var fixed:int = 1;
}
}
