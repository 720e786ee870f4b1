package {
import flash.display.Sprite;
import flash.utils.getQualifiedClassName;

// Number formatting, radix texts, the number classes called as functions and the printed forms
// of doubles. Operands pass through v() so that the compiler cannot fold them.
public class Main extends Sprite {
    public function Main() {
        radix();
        fixed();
        exponential();
        precision();
        calls();
        prints();
        instructions();
    }

    private function v(x:*):* { return x; }

    private function err(label:String, e:*):void {
        trace(label + " ! " + getQualifiedClassName(e) + " " + Object(e).errorID + " " + Object(e).message);
    }

    private function radix():void {
        trace("255 r16", v(255).toString(16));
        trace("-255 r2", v(-255).toString(2));
        trace("255.9 r16", v(255.9).toString(16));
        trace("0.5 r2", v(0.5).toString(2));
        trace("-0.5 r2", v(-0.5).toString(2));
        trace("-0 r2", v(-0).toString(2));
        trace("NaN r16", v(NaN).toString(16));
        trace("-Inf r2", v(-Infinity).toString(2));
        trace("255 r'16'", v(255).toString(v("16")));
        trace("0.5 r10.7", v(0.5).toString(v(10.7)));
        trace("0.5 rundef", v(0.5).toString(v(undefined)));
        trace("uint max r16", v(uint(4294967295)).toString(16));
        trace("int -1 r16", v(int(-1)).toString(16));
        trace("35 r36", v(35).toString(36));
        var bad:Array = [1, 37, null, NaN];
        for (var i:int = 0; i < bad.length; i++) {
            try {
                trace("radix " + bad[i], v(255).toString(bad[i]));
            } catch (e:*) {
                err("radix " + bad[i], e);
            }
        }
    }

    private function fixed():void {
        var rows:Array = [[1.005, 2], [2.5, 0], [-2.5, 0], [0.5, 0], [99.99, 1], [0.9999, 2],
                          [-0.001, 2], [-0, 2], [1e21, 2], [NaN, 2], [123.456, 1]];
        for each (var r:Array in rows) trace("toFixed", r[0], r[1], v(r[0]).toFixed(r[1]));
        trace("toFixed none", v(2.5).toFixed());
        try { trace(v(1).toFixed(v(21))); } catch (e:*) { err("toFixed 21", e); }
        try { trace(v(1).toFixed(v(-1))); } catch (e:*) { err("toFixed -1", e); }
    }

    private function exponential():void {
        var rows:Array = [[123456, 2], [0, 2], [2.5, 0], [3.5, 0], [-0, 1], [0.00015, 1], [0.125, 1]];
        for each (var r:Array in rows) trace("toExponential", r[0], r[1], v(r[0]).toExponential(r[1]));
        trace("toExponential none", v(123.456).toExponential());
        try { trace(v(1).toExponential(v(21))); } catch (e:*) { err("toExponential 21", e); }
    }

    private function precision():void {
        var rows:Array = [[123.456, 4], [0.000123, 2], [1e-7, 1], [123456, 2], [2.5, 1], [25, 1],
                          [0, 3], [-0, 1], [-1.5, 1], [99.96, 3]];
        for each (var r:Array in rows) trace("toPrecision", r[0], r[1], v(r[0]).toPrecision(r[1]));
        trace("toPrecision none", v(123.456).toPrecision());
        try { trace(v(1).toPrecision(v(0))); } catch (e:*) { err("toPrecision 0", e); }
        try { trace(v(1).toPrecision(v(22))); } catch (e:*) { err("toPrecision 22", e); }
    }

    private function calls():void {
        var N:* = Number, I:* = int, U:* = uint, B:* = Boolean;
        trace("Number()", N(), "Number(true)", N(true), "Number('x')", N("x"), "Number(' 12 ')", N(" 12 "));
        trace("int('12.9')", I("12.9"), "int(-1.5)", I(v(-1.5)), "int(2^32+5)", I(v(4294967301)), "int(NaN)", I(v(NaN)));
        trace("uint(-1)", U(v(-1)), "uint(Infinity)", U(v(Infinity)), "uint()", U());
        trace("Boolean('')", B(""), "Boolean('false')", B("false"), "Boolean(NaN)", B(v(NaN)),
              "Boolean(-0)", B(v(-0)), "Boolean({})", B({}), "Boolean()", B());
        trace("int class", getQualifiedClassName(I("7")), getQualifiedClassName(N(7)), getQualifiedClassName(U(v(-1))));
        trace("valueOf", getQualifiedClassName(v(int(3)).valueOf()), getQualifiedClassName(v(3.5).valueOf()));
        trace("class of zeros", getQualifiedClassName(-v(0)), getQualifiedClassName(v(-2147483648) - v(0.5) + v(0.5)),
              getQualifiedClassName(v(1e9) * v(3)), getQualifiedClassName(v(0.5) * v(4)));
    }

    // Typed conversions the compiler turns into conversion instructions, beside the class hooks.
    private function instructions():void {
        var I:* = int, U:* = uint, N:* = Number, S:* = String, B:* = Boolean;
        var inputs:Array = [1.9, -1.9, 4294967301, -1, NaN, Infinity, "12.7", " 0x10 ", "", null, undefined, true, 2147483648];
        var mismatches:Array = [];
        var ints:Array = [], uints:Array = [];
        for each (var x:* in inputs) {
            var i1:int = x, u1:uint = x, n1:Number = x, s1:String = x, b1:Boolean = x;
            var pairs:Array = [[i1, I(x)], [u1, U(x)], [n1, N(x)], [b1, B(x)]];
            for (var k:int = 0; k < pairs.length; k++) {
                var a:* = pairs[k][0], b:* = pairs[k][1];
                if (!(a === b || (a != a && b != b))) mismatches.push(k + ":" + x);
            }
            if (x != null && s1 !== S(x)) mismatches.push("s:" + x);
            ints.push(i1);
            uints.push(u1);
        }
        trace("instructions agree", mismatches.length == 0 ? "yes" : mismatches.join(" "));
        trace("int of", ints.join(","));
        trace("uint of", uints.join(","));
        var nul:String = v(null), und:String = v(undefined);
        trace("String coercion", nul, und, nul === null, und === null, String(v(null)), String(v(undefined)));
    }

    private function prints():void {
        trace("MAX", Number.MAX_VALUE, "MIN", Number.MIN_VALUE);
        trace("0.1+0.2", v(0.1) + v(0.2));
        trace("1e21", v(1e21), "1e20", v(1e20), "1e-7", v(1e-7), "0.000001", v(0.000001));
        trace("big", v(123456789012345680000), "2^53", v(9007199254740992), "-1.5", v(-1.5));
        trace("int", int.MIN_VALUE, int.MAX_VALUE, "uint", uint.MAX_VALUE, uint.MIN_VALUE);
        trace("inf", v(1) / v(0), v(-1) / v(0), v(0) / v(0));
        trace("parseInt", parseInt(v(" -0x1F")), parseInt(v("0x1F"), 16), parseInt(v("0x"), 16),
              parseInt(v("08")), parseInt(v("12abc")), parseInt(v("z"), 36));
        trace("parseInt radix", parseInt(v("5"), 1), parseInt(v("5"), 37), parseInt(v("5"), -1),
              parseInt(v("\u20283")), 1 / parseInt(v("-0")));
        trace("parseFloat", parseFloat(v(" 3.5x")), parseFloat(v(".5")), parseFloat(v("5.")),
              parseFloat(v("1e")), parseFloat(v("1e+5")), parseFloat(v("-Infinityxyz")),
              parseFloat(v("infinity")), parseFloat(v("0x10")));
        trace("parseFloat spaces", parseFloat(v("\u00853")), parseFloat(v("\u30003.5")), parseFloat(v("\u200b1")));
        trace("isNaN", isNaN(v("x")), isNaN(v("1")), "isFinite", isFinite(v(1)), isFinite(v(Infinity)));
        trace("arith", v(7) % v(3), v(-7) % v(3), v(5.5) % v(2), v(7) / v(2), v(1) << v(31), v(-1) >>> v(28));
        trace("shortest", v(1) / v(3), v(2) / v(3) * v(1e-10), v(1) / v(7) * v(1e25), v(123456789.123), v(0.1) * v(3),
              v(1e-6) * v(1.5), v(1e-7) * v(1.5), v(4.35), v(0.000001234), v(9007199254740993), v(1e16) * v(1.1),
              v(5e-324) * v(3), Math.pow(v(2), v(70)), v(-1e-300) / v(7), v(100), v(1e21), v(1e-7), v(123e18), v(0.5e-6));
        trace("int ops", int(v(2147483647)) + 1, v(0x7fffffff) | 0, ~v(5), v(6) ^ v(3));
    }
}
}
