package shapes {
public final class Square extends Rect implements INamed {
    public function Square(side:Number) { super(side, side); }
    public function name():String { return "square " + w; }
    override public function area():Number { return super.area() + 0; }
}
}
