package {
import flash.display.Sprite;
import flash.events.Event;
import flash.utils.getTimer;

// Math through the calls as written and through a Math value typed *, the seeded random sequence
// (run with SWDM_SEED=0) and the frame clock.
public class Main extends Sprite {
    private var frames:int = 0;

    public function Main() {
        randoms();
        constants();
        rounding();
        specials();
        roads();
        typedRoads();
        addEventListener(Event.ENTER_FRAME, onFrame);
    }

    private function v(x:*):* { return x; }

    // Negative zero made at run time (a literal -0 may be folded to an integer zero).
    private function nz():Number { return -v(0); }

    // The sign of a zero made visible.
    private function z(x:Number):String { return x == 0 ? (1 / x > 0 ? "+0" : "-0") : String(x); }

    private function randoms():void {
        var M:* = Math;
        var scale:Number = 9007199254740992;
        trace("random", Math.random() * scale, M.random() * scale, Math.random() * scale);
        var r:Number = M.random();
        trace("random 4", r * scale, r);
        var inRange:Boolean = true;
        for (var i:int = 0; i < 1000; i++) {
            var x:Number = Math.random();
            if (x < 0 || x >= 1) inRange = false;
        }
        trace("in range", inRange);
    }

    private function constants():void {
        trace("E", Math.E, "LN10", Math.LN10, "LN2", Math.LN2, "LOG10E", Math.LOG10E);
        trace("LOG2E", Math.LOG2E, "PI", Math.PI, "SQRT1_2", Math.SQRT1_2, "SQRT2", Math.SQRT2);
    }

    private function rounding():void {
        var M:* = Math;
        var inputs:Array = [2.5, -2.5, -0.5, -0.2, nz(), 0.49999999999999994, 9007199254740991, NaN, -Infinity, 1.5, -1.5];
        var a:Array = [], b:Array = [];
        for each (var x:Number in inputs) {
            a.push(z(Math.round(x)));
            b.push(z(M.round(x)));
        }
        trace("round inline", a.join(" "));
        trace("round native", b.join(" "));
        trace("floor", z(Math.floor(v(-0.5))), z(M.floor(nz())), z(M.floor(2.7)), z(M.floor(-2.7)), z(M.floor(0.3)));
        trace("ceil", z(Math.ceil(v(-0.5))), z(M.ceil(0.2)), z(M.ceil(-2.7)), z(M.ceil(4503599627370497)));
    }

    private function specials():void {
        var M:* = Math;
        trace("pow", M.pow(1, NaN), M.pow(-1, Infinity), M.pow(NaN, 0), M.pow(2), M.pow(2, 10), M.pow(2, -1), M.pow(-8, 1 / 3));
        trace("log", M.log(0), M.log(-1), z(M.log(1)), M.log(Infinity));
        trace("sqrt", z(M.sqrt(nz())), M.sqrt(-1), M.sqrt(2), M.sqrt(Infinity));
        trace("abs", z(M.abs(-0)), M.abs(), M.abs(-3.5), M.abs(v("-2")));
        trace("max min", M.max(), M.min(), M.max(1, NaN, 3), z(M.max(nz(), 0)), z(M.max(0, nz())), z(M.min(0, nz())), z(M.min(nz(), 0)),
              M.max("3", 2), M.min(4, "1", 7));
        var converted:Array = [];
        var thrower:Object = {valueOf: function ():* { converted.push("t"); throw new Error("stop"); }};
        var later:Object = {valueOf: function ():* { converted.push("later"); return 1; }};
        try { M.max(1, thrower, later); } catch (e:*) { trace("max throws", e.message, converted.join(",")); }
        converted = [];
        var nanFirst:* = M.max(NaN, later, later);
        trace("nan keeps converting", nanFirst, converted.join(","));
        trace("no argument", M.sin(), M.atan2(1), M.exp(-Infinity), M.cos(Infinity), z(M.sin(nz())), z(M.tan(nz())));
        trace("atan2", M.atan2(0, nz()) == Math.PI, z(M.atan2(nz(), 0)), M.atan2(1, 1) == Math.PI / 4);
    }

    private function roads():void {
        var M:* = Math;
        var inputs:Array = [0, nz(), 0.5, -0.5, 1, -1, 2, 3.75, 100, 1e10, -1e-10, Infinity, -Infinity, NaN, 1e300];
        var names:Array = ["sin", "cos", "tan", "asin", "acos", "atan", "exp", "log"];
        var mismatches:Array = [];
        for each (var x:Number in inputs) {
            var inline:Array = [Math.sin(x), Math.cos(x), Math.tan(x), Math.asin(x), Math.acos(x), Math.atan(x), Math.exp(x), Math.log(x)];
            for (var i:int = 0; i < names.length; i++) {
                var n:* = M[names[i]](x);
                var same:Boolean = n === inline[i] || (n != n && inline[i] != inline[i]);
                if (!same || (n == 0 && 1 / n != 1 / inline[i])) mismatches.push(names[i] + "(" + x + ")");
            }
            var p1:* = Math.pow(x, 0.5), p2:* = M.pow(x, 0.5);
            if (!(p1 === p2 || (p1 != p1 && p2 != p2))) mismatches.push("pow(" + x + ")");
            var t1:* = Math.atan2(x, 2), t2:* = M.atan2(x, 2);
            if (!(t1 === t2 || (t1 != t1 && t2 != t2))) mismatches.push("atan2(" + x + ")");
        }
        trace("roads agree", mismatches.length == 0 ? "yes" : mismatches.join(" "));
        trace("values", Math.sin(0.5), Math.exp(1) == Math.E, Math.cos(0), Math.atan(1) * 4 == Math.PI);
    }

    // Typed Number arguments, which let the translator inline floor, ceil, abs, sqrt, min and max.
    private function typedRoads():void {
        var M:* = Math;
        var inputs:Vector.<Number> = new Vector.<Number>();
        for each (var x:* in [0, nz(), 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 4503599627370497, -4503599627370497, 1e300,
                              Infinity, -Infinity, NaN, 5e-324, -5e-324]) inputs.push(x);
        var bad:Array = [];
        for (var i:int = 0; i < inputs.length; i++) {
            var a:Number = inputs[i];
            var b:Number = inputs[(i + 3) % inputs.length];
            var pairs:Array = [["floor", Math.floor(a), M.floor(a)], ["ceil", Math.ceil(a), M.ceil(a)],
                               ["abs", Math.abs(a), M.abs(a)], ["sqrt", Math.sqrt(a), M.sqrt(a)],
                               ["round", Math.round(a), M.round(a)], ["min", Math.min(a, b), M.min(a, b)],
                               ["max", Math.max(a, b), M.max(a, b)], ["pow", Math.pow(a, b), M.pow(a, b)],
                               ["atan2", Math.atan2(a, b), M.atan2(a, b)]];
            for each (var p:Array in pairs) {
                var u:Number = p[1], w:Number = p[2];
                var same:Boolean = (u != u && w != w) || (u === w && (u != 0 || 1 / u == 1 / w));
                if (!same) bad.push(p[0] + "(" + z(a) + "," + z(b) + ")=" + z(u) + "/" + z(w));
            }
        }
        trace("typed roads agree", bad.length == 0 ? "yes" : bad.join(" "));
        var n:Number = -0.5;
        var k:int = -7;
        trace("typed values", z(Math.floor(n)), z(Math.ceil(n)), z(Math.round(n)), Math.abs(k), Math.max(k, 3), Math.min(k, 3),
              z(Math.min(0, nz())), z(Math.max(nz(), 0)), Math.sqrt(16), Math.pow(k, 2));
    }

    private function onFrame(e:Event):void {
        frames++;
        trace("frame", frames, "timer", getTimer());
    }
}
}
