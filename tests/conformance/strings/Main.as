package {
import flash.display.Sprite;

// String methods over receivers and arguments typed *, so every call reaches the class's natives.
public class Main extends Sprite {
    public function Main() {
        positions();
        searches();
        pieces();
        splits();
        replaces();
        cases();
        misc();
        typedReceivers();
    }

    private function v(x:*):* { return x; }

    // A text with its length and code units, for results that hold invisible units.
    private function units(s:String):String {
        var out:Array = [];
        for (var i:int = 0; i < s.length; i++) out.push(s.charCodeAt(i).toString(16));
        return s.length + "[" + out.join(" ") + "]";
    }

    private function positions():void {
        var s:* = v("abc");
        trace("charAt", s.charAt(1), "<" + s.charAt(-1) + ">", "<" + s.charAt(3) + ">", "<" + s.charAt(1e20) + ">",
              s.charAt(), s.charAt(1.9), s.charAt(NaN));
        trace("charCodeAt", s.charCodeAt(0), s.charCodeAt(3), s.charCodeAt(-1), s.charCodeAt());
        trace("length", s.length, v("").length, v("\u00e9\u20ac").length);
    }

    private function searches():void {
        var s:* = v("abc"), t:* = v("abcabc");
        trace("indexOf", s.indexOf("b", -5), s.indexOf("", 10), s.indexOf("c", 3), s.indexOf(), v("xundefined").indexOf());
        trace("lastIndexOf", t.lastIndexOf("abc"), t.lastIndexOf("abc", 2), t.lastIndexOf("abc", NaN),
              t.lastIndexOf("abc", -1), t.lastIndexOf(""), t.lastIndexOf("abcabcd"));
        trace("search", v("a.b").search("."), s.search(""), s.search("z"), s.search("bc"));
    }

    private function pieces():void {
        var s:* = v("abcdef");
        trace("slice", s.slice(-2), s.slice(2, -1), "<" + s.slice(4, 2) + ">", "<" + s.slice(1, undefined) + ">", s.slice());
        trace("substring", s.substring(4, 1), s.substring(-3), s.substring(NaN, 2), s.substring(2, 100));
        trace("substr", s.substr(-3, 2), "<" + s.substr(1, -1) + ">", s.substr(2), s.substr(-100, 2));
        trace("concat", s.concat(1, null, undefined, true), "<" + v("").concat() + ">");
    }

    private function splits():void {
        var s:* = v("a,b,,c");
        var rows:Array = [s.split(","), s.split(",", 2), s.split(",", 0), s.split(",", -1), v("abc").split(""),
                          v("").split(","), v("").split(""), s.split(), v("a--b--").split("--"), s.split("zz")];
        for (var i:int = 0; i < rows.length; i++) trace("split " + i, rows[i].length, "[" + rows[i].join("|") + "]");
    }

    private function replaces():void {
        var s:* = v("aXbX");
        trace("replace", s.replace("X", "-"), s.replace("", "x"), s.replace("X", "[$&]"));
        trace("replace $", s.replace("b", "<$`>"), s.replace("b", "<$'>"), s.replace("b", "$$"), s.replace("b", "$1"),
              s.replace("b", "$"), s.replace("b"));
        var converted:Boolean = false;
        var r:Object = {toString: function ():String { converted = true; return "R"; }};
        trace("replace absent", s.replace("Q", r), converted);
        var log:Array = [];
        trace("replace fn", s.replace("b", function (m:*, p:*, whole:*):* {
            log.push(m, p, whole, this === null);
            return "<" + m + ">";
        }), log.join(","));
        trace("match", v("x").match("x"), v("y").match("z"));
        try {
            trace(v("abc").replace(/b/, "x"));
        } catch (e:*) {
            trace("RegExp literal", Object(e).errorID, e.message);
        }
    }

    private function cases():void {
        trace("upper", v("stra\u00dfe").toUpperCase(), v("abcXYZ").toUpperCase(), v("\u00e9").toUpperCase() == "\u00c9");
        var low:String = v("\u039f\u0394\u039f\u03a3").toLowerCase();
        trace("lower sigma", units(low), units(v("\u03a3A").toLowerCase()), units(v("A\u03a3.").toLowerCase()));
        trace("lone surrogate", units(v("a" + String.fromCharCode(0xd800)).toUpperCase()),
              units(v(String.fromCharCode(0xdc00) + "b").toLowerCase()));
        trace("locale upper", v("abc").toLocaleUpperCase(), v("ABC").toLocaleLowerCase());
    }

    // The same methods on String-typed locals, which the compiler may bind to the class's own methods.
    private function typedReceivers():void {
        var s:String = "Hello, World";
        var n:int = s.length;
        var parts:Array = s.split(", ");
        trace("typed", n, s.charAt(4), s.charCodeAt(0), s.indexOf("o"), s.lastIndexOf("o"), s.substring(7), s.substr(-5, 3),
              s.slice(0, 5), s.toUpperCase(), s.toLowerCase(), parts.length, parts[1]);
        var built:String = "";
        for (var i:int = 0; i < 5; i++) built += String.fromCharCode(97 + i) + i;
        trace("built", built, built.length, built.replace("c2", "-"), built.concat("!", 1));
        var e:String = "";
        trace("empty", e.length, "<" + e.charAt(0) + ">", e.charCodeAt(0), e.indexOf(""), e.split(",").length, e == "", e < "a");
        var num:Number = 12.5;
        var t:String = num.toFixed(1) + "|" + num.toString(2) + "|" + num + "|" + (num as Object);
        trace("number texts", t, (255).toString(16), String(0.1 + 0.2), "" + 1e21 + "|" + 1e-7);
    }

    private function misc():void {
        trace("localeCompare", v("a").localeCompare("b"), v("b").localeCompare("a"), v("ab").localeCompare("a"),
              v("a").localeCompare("a"), v("B").localeCompare("a"));
        var S:* = String;
        trace("fromCharCode", S.fromCharCode(65, 66), S.fromCharCode(65536 + 65), units(S.fromCharCode(NaN)),
              "<" + S.fromCharCode() + ">");
        trace("String()", "<" + S() + ">", S(null), S(undefined), S(v(1.5)), S([1, [2, 3]]), S({}));
        trace("number receiver", v(12.5).toString().length, String.prototype === null);
        trace("concat ops", v("a") + v(1) + v(null), v(1) + v(2) + v("3"), v("") + v(undefined));
        trace("compare", v("a") < v("b"), v("B") < v("a"), v("10") < v("9"), v("10") < v(9), v("abc") == v("abc"));
        trace("escape", escape(v("a b\u00e9\u20ac")), unescape(v("a%20b%E9%u20AC")) == "a b\u00e9\u20ac", unescape(v("%4")));
        trace("uri", encodeURIComponent(v("/?\u20ac")), encodeURI(v("/?\u20ac")), decodeURI(v("%2F")),
              units(decodeURI(v("%E2%82"))), decodeURIComponent(v("%zz")));
    }
}
}
