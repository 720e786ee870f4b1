package shapes {
public interface INamed {
    function name():String;
}
}
