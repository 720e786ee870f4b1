package {
import flash.display.Sprite;
import flash.utils.getQualifiedClassName;

// JSON.parse (grammar, rejects, reviver) and JSON.stringify (types, escapes, gaps, replacers, cycles,
// class instances, toJSON).
public class Main extends Sprite {
    public function Main() {
        rejects();
        parsing();
        reviving();
        writing();
        gaps();
        replacers();
        objects();
    }

    private function v(x:*):* { return x; }

    private function flat(s:*):String { return s === undefined ? "undefined" : String(s).split("\n").join("\\n"); }

    private function units(s:*):String {
        var out:Array = [];
        for (var i:int = 0; i < s.length; i++) out.push(s.charCodeAt(i).toString(16));
        return out.join(" ");
    }

    private function rejects():void {
        var bad:Array = ["", " ", "-", "01", "1.", ".5", "+1", "1e", "[1,]", "{\"a\":1,}", "'a'", "\"a\nb\"",
                         "\"\\x\"", "\"\\u123\"", "\u00a01", "\ufeff1", "[1] x", "{a:1}", "tru", "[1 2]", "nul"];
        var rejected:Array = [];
        for (var i:int = 0; i < bad.length; i++) {
            try {
                JSON.parse(bad[i]);
                rejected.push("accepted " + i);
            } catch (e:*) {
                if (i == 0) trace("reject text", getQualifiedClassName(e), Object(e).errorID, e.message);
                rejected.push(getQualifiedClassName(e) == "SyntaxError" ? "S" : "?" + i);
            }
        }
        trace("rejects", rejected.join(""));
        var J:* = JSON;
        var missing:Array = [];
        for each (var arg:* in [null, undefined]) {
            try { J.parse(arg); missing.push("accepted"); } catch (e:*) { missing.push(Object(e).errorID); }
        }
        try { J.parse(); } catch (e:*) { missing.push(Object(e).errorID); }
        trace("parse null undefined none", missing.join(","));
    }

    private function parsing():void {
        var five:* = JSON.parse("5");
        trace("number", five, getQualifiedClassName(five), 1 / v(JSON.parse("-0")), JSON.parse("1e400"), JSON.parse("-1.5e-3"),
              JSON.parse(" 0 "));
        trace("literals", JSON.parse("true"), JSON.parse("false"), JSON.parse("null"), JSON.parse("\"\""), JSON.parse("[]").length);
        var a:* = JSON.parse("[1, 2 ] ");
        trace("array", a.length, a[1], getQualifiedClassName(a));
        var o:* = JSON.parse("{\"b\":1,\"a\":2,\"b\":3}");
        var keys:Array = [];
        for (var k:String in o) keys.push(k + "=" + o[k]);
        trace("repeated key", keys.join(","), getQualifiedClassName(o));
        trace("escapes", units(JSON.parse("\"\\ud83d\\ude00\"")), units(JSON.parse("\"\\ud83d\"")),
              units(JSON.parse("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00E9\"")), JSON.parse("\"h\u00e9\""));
        var nested:* = JSON.parse("{\"x\":[{\"y\":[null,{\"z\":\"deep\"}]}]}");
        trace("nested", nested.x[0].y[1].z, nested.x[0].y[0]);
        trace("parse converts", JSON.parse(v(12)), JSON.parse(v(true)));
        trace("number forms", JSON.parse("1E5"), 1 / v(JSON.parse("-0.0")), JSON.parse("1e-400"), JSON.parse("123456789012345678901234567890"),
              JSON.parse("0.1"), JSON.parse("\t\r\n 7 \n"), JSON.parse("-12.5E-1"));
        var deep:* = JSON.parse(new Array(51).join("[") + "1" + new Array(51).join("]"));
        var depth:int = 0;
        while (deep is Array) { deep = deep[0]; depth++; }
        trace("nested 50", depth, deep);
    }

    private function reviving():void {
        var log:Array = [];
        var r:* = JSON.parse("{\"a\":[1,2],\"b\":{\"c\":3},\"d\":4}", function (k:*, x:*):* {
            log.push(k + ":" + (typeof k) + ":" + (x is Array ? "A" : x is Number ? x : typeof x));
            if (k == "d") return undefined;
            if (k == "0") return undefined;
            return x;
        });
        trace("reviver log", log.join(" "));
        trace("reviver result", r.a.length, r.a[0], r.a[1], "d" in r, r.b.c);
        var self:Array = [];
        JSON.parse("[7]", function (k:*, x:*):* { self.push(this is Array ? "array" : getQualifiedClassName(this)); return x; });
        trace("reviver this", self.join(","));
    }

    private function writing():void {
        var J:* = JSON;
        trace("undefined", J.stringify(undefined), J.stringify(function ():void {}), J.stringify(), J.stringify(Main));
        trace("numbers", JSON.stringify(v(NaN)), JSON.stringify(v(Infinity)), JSON.stringify(v(-0)), JSON.stringify(v(1e21)),
              JSON.stringify(v(1.5)), JSON.stringify(v(-7)), JSON.stringify(v(0.1 + 0.2)));
        trace("text", JSON.stringify(v("q\"b\\c" + String.fromCharCode(1) + String.fromCharCode(31))),
              JSON.stringify(v("\b\t\n\f\r/\u007f\u2028")) == "\"\\b\\t\\n\\f\\r/\u007f\u2028\"");
        trace("containers", JSON.stringify([undefined, function ():void {}, null, true, "s"]),
              JSON.stringify({u: undefined, f: function ():void {}, n: null, k: 1}));
        trace("empty", JSON.stringify([]), JSON.stringify({}), JSON.stringify([[], {}]));
        var v2:Vector.<int> = new Vector.<int>();
        v2.push(1, 2);
        trace("vector", JSON.stringify(v2), JSON.stringify({v: v2}));
        var cyc:Object = {name: "c"};
        cyc.self = cyc;
        try { JSON.stringify(cyc); } catch (e:*) { trace("cycle", getQualifiedClassName(e), Object(e).errorID, e.message); }
        var shared:Object = {k: 1};
        trace("shared twice", JSON.stringify([shared, shared]));
        var deepCycle:Array = [1];
        deepCycle.push([deepCycle]);
        try { JSON.stringify(deepCycle); } catch (e:*) { trace("nested cycle", Object(e).errorID); }
    }

    private function gaps():void {
        var data:Object = {a: [1, {b: 2}], c: {}, d: []};
        trace("gap 4", flat(JSON.stringify(data, null, 4)));
        trace("gap 20", flat(JSON.stringify([1], null, 20)));
        trace("gap text", flat(JSON.stringify([1], null, "--")), flat(JSON.stringify([1], null, "abcdefghijkl")));
        trace("no gap", JSON.stringify([1, {a: 1}], null, 0), JSON.stringify([1], null, -1), JSON.stringify([1], null, true),
              JSON.stringify([1], null, null), JSON.stringify([1], null, ""));
        trace("gap 1.9", flat(JSON.stringify({a: 1}, null, 1.9)));
    }

    private function replacers():void {
        trace("name list", JSON.stringify({a: 1, b: 2, "1": 3, c: {b: 4, a: 5}}, ["b", 1, true, {}]));
        var log:Array = [];
        var out:String = JSON.stringify({a: 1, b: [2]}, function (k:*, x:*):* {
            log.push("<" + k + ">" + (typeof x));
            if (k == "a") return undefined;
            if (x is Number) return x * 10;
            return x;
        });
        trace("replacer fn", out, log.join(" "));
        trace("replacer top", JSON.stringify(5, function (k:*, x:*):* { return k === "" ? "top" : x; }));
    }

    private function objects():void {
        var item:Item = new Item();
        item.dyn2 = "second";
        item.dyn1 = "first";
        trace("class instance", JSON.stringify(item));
        var withJson:Object = {inner: {toJSON: function (k:*):* { return "key=" + k; }}, list: [{toJSON: function (k:*):* { return k; }}]};
        trace("toJSON", JSON.stringify(withJson));
        var top:Object = {toJSON: function (k:*):* { return "<" + k + ">"; }};
        trace("toJSON top", JSON.stringify(top));
        var err:Error = new Error("m", 3);
        trace("error", JSON.stringify(err));
        trace("round trip", JSON.stringify(JSON.parse("{\"a\":[1,2.5,\"x\",null,true],\"b\":{\"c\":-1}}")));
    }
}
}
