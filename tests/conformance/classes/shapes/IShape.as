package shapes {
public interface IShape {
    function area():Number;
    function get label():String;
}
}
