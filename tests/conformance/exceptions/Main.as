package {
import errs.MyError;
import flash.display.Sprite;
import flash.utils.getQualifiedClassName;

// try/catch/finally order, rethrow, typed catch clauses, thrown non-errors and the Error classes.
public class Main extends Sprite {
    private var log:Array = [];

    public function Main() {
        order();
        typed();
        nested();
        values();
        errorObjects();
        runtimeErrors();
        throughNatives();
    }

    private function v(x:*):* { return x; }

    private function step(s:String):void { log.push(s); }

    private function take():String { var s:String = log.join(" "); log = []; return s; }

    private function order():void {
        try { step("try"); } catch (e:*) { step("catch"); } finally { step("finally"); }
        trace("no throw", take());
        try { step("try"); throw new Error("x"); step("after"); } catch (e:*) { step("catch " + e.message); } finally { step("finally"); }
        trace("throw", take());
        trace("return in try", returnInTry(), take());
        trace("return in finally", returnInFinally(), "<" + take() + ">");
        trace("finally after catch return", catchReturns(), take());
        try {
            try { step("inner"); throw new Error("up"); } finally { step("inner finally"); }
        } catch (e:*) { step("outer catch " + e.message); }
        trace("finally without catch", take());
        for (var i:int = 0; i < 3; i++) {
            try { if (i == 1) continue; step("body" + i); } finally { step("f" + i); }
        }
        trace("continue through finally", take());
    }

    private function returnInTry():String {
        try { step("try"); return "from try"; } finally { step("finally"); }
        return "end";
    }

    private function returnInFinally():String {
        try { throw new Error("lost"); } finally { return "finally wins"; }
        return "end";
    }

    private function catchReturns():String {
        try { throw new Error("c"); } catch (e:Error) { step("catch"); return "catch value"; } finally { step("finally"); }
        return "end";
    }

    private function typed():void {
        var throwers:Array = [
            function ():void { throw new TypeError("t"); },
            function ():void { throw new RangeError("r"); },
            function ():void { throw new MyError("mine", 5); },
            function ():void { throw new Error("plain"); },
            function ():void { throw "text"; },
            function ():void { throw 42; }
        ];
        for each (var f:Function in throwers) {
            try {
                f();
            } catch (e:TypeError) {
                trace("caught TypeError", e.message);
            } catch (e:RangeError) {
                trace("caught RangeError", e.message);
            } catch (e:MyError) {
                trace("caught MyError", e.message, e.extra, Object(e).errorID);
            } catch (e:Error) {
                trace("caught Error", e.message);
            } catch (e:String) {
                trace("caught String", e);
            } catch (e:*) {
                trace("caught any", e, typeof e);
            }
        }
    }

    private function nested():void {
        try {
            try {
                throw new RangeError("first");
            } catch (e:TypeError) {
                trace("wrong handler");
            }
        } catch (e:RangeError) {
            trace("passed outward", e.message);
        }
        try {
            try { throw new Error("again"); } catch (e:Error) { step("inner " + e.message); throw e; }
        } catch (e2:Error) { step("outer " + e2.message + " " + (e2 is Error)); }
        trace("rethrow", take());
        try {
            try { throw new Error("one"); } finally { throw new Error("two"); }
        } catch (e:Error) { trace("finally throw replaces", e.message); }
        try {
            deep(5);
        } catch (e:Error) { trace("deep", e.message); }
        var e:* = "outer variable";
        try { throw "inner"; } catch (e:*) { }
        trace("catch scope", e);
    }

    private function deep(n:int):void {
        if (n == 0) throw new Error("bottom");
        try { deep(n - 1); } finally { step("unwind" + n); }
    }

    private function values():void {
        trace("unwound", take());
        try { throw null; } catch (e:*) { trace("thrown null", e); }
        try { throw undefined; } catch (e:*) { trace("thrown undefined", e); }
        try { throw {code: 3}; } catch (e:*) { trace("thrown object", e.code); }
    }

    private function errorObjects():void {
        var E:* = Error, TE:* = TypeError, RE:* = ReferenceError, RA:* = RangeError;
        var plain:Error = new Error();
        trace("new Error()", String(plain), "<" + plain.message + ">", Object(plain).errorID, plain.name);
        var boom:Error = new Error("boom", 7);
        trace("new Error(boom, 7)", String(boom), Object(boom).errorID, Object(new Error("x", "12")).errorID);
        trace("undefined message", "<" + new Error(undefined, 5).message + ">", Object(new Error(undefined, 5)).errorID);
        trace("called", getQualifiedClassName(RE("x")), getQualifiedClassName(TE("x")), getQualifiedClassName(RA("x")),
              E().message, RE("x").name, TE("y").message);
        var mine:MyError = new MyError("mine", 1);
        trace("subclass", mine.name, String(mine), Object(mine).getStackTrace(), getQualifiedClassName(mine), mine is Error);
        trace("length", Error.length, Object(plain).getStackTrace());
        var keys:Array = [];
        for (var k:String in boom) keys.push(k);
        trace("enumerable", keys.join(","), boom.hasOwnProperty("message"));
        boom.message = "changed";
        trace("changed", String(boom));
        var named:Error = new Error("m");
        named.name = "Custom";
        trace("renamed", String(named));
        trace("subclass JSON", JSON.stringify(new MyError("j", 2)));
    }

    // Exceptions thrown by ActionScript callbacks pass through the natives that called them, and
    // the natives' own state is left as it was.
    private function throughNatives():void {
        var a:Array = [3, 1, 2];
        try {
            a.sort(function (x:*, y:*):* { throw new Error("in comparator"); });
        } catch (e:Error) { trace("sort", e.message, a.join(",")); }
        var seen:Array = [];
        try {
            v([1, 2, 3]).forEach(function (x:*, i:*, arr:*):* { seen.push(x); if (x == 2) throw new RangeError("in forEach"); });
        } catch (e:RangeError) { trace("forEach", e.message, seen.join(",")); }
        try {
            JSON.parse("[1,2]", function (k:*, x:*):* { if (k == "1") throw "reviver"; return x; });
        } catch (e:*) { trace("reviver", e); }
        try {
            JSON.stringify({a: 1}, function (k:*, x:*):* { if (k == "a") throw new TypeError("replacer"); return x; });
        } catch (e:TypeError) { trace("replacer", e.message); }
        var bad:Object = {toString: function ():String { throw new Error("toString"); }};
        try { trace([1, bad].join("-")); } catch (e:Error) { trace("join", e.message); }
        try { trace("x" + bad); } catch (e:Error) { trace("concat", e.message); }
        try { trace(String(bad)); } catch (e:Error) { trace("String()", e.message); }
        var mapped:* = "untouched";
        try { mapped = [1, 2].map(function (x:*, i:*, arr:*):* { if (i == 1) throw 7; return x; }); } catch (e:*) { trace("map", e, mapped); }
        try { new Thrower(); } catch (e:Error) { trace("constructor", e.message); }
        try {
            try { v([1]).forEach(function (x:*, i:*, arr:*):* { throw new Error("deep"); }); }
            finally { trace("finally around native"); }
        } catch (e:Error) { trace("after finally", e.message); }
        var count:int = 0;
        for (var i:int = 0; i < 3; i++) {
            try { v([i]).forEach(function (x:*, k:*, arr:*):* { throw x; }); } catch (e:*) { count += int(e) + 1; }
        }
        trace("repeated", count);
    }

    private function runtimeErrors():void {
        var n:* = null, u:*;
        try { n.x; } catch (e:*) { trace("null access", getQualifiedClassName(e), Object(e).errorID, e.name); }
        try { u.x; } catch (e:*) { trace("undefined access", getQualifiedClassName(e), Object(e).errorID); }
        try { n.f(); } catch (e:*) { trace("null call", getQualifiedClassName(e), Object(e).errorID); }
        try {
            n.x;
        } catch (e:Error) {
            var st:String = Object(e).getStackTrace();
            trace("stack", st.indexOf("TypeError: Error #1009: ") == 0, e.message.indexOf("Error #1009: ") == 0);
        }
        var o:Object = {};
        try { o.nothing(); } catch (e:*) { trace("call missing", getQualifiedClassName(e), Object(e).errorID, e.message); }
        try { v(5)(); } catch (e:*) { trace("call number", getQualifiedClassName(e), Object(e).errorID, e.message); }
        try { new (v(5))(); } catch (e:*) { trace("construct number", getQualifiedClassName(e), Object(e).errorID, e.message); }
        try { this["undefinedName"]; trace("no error"); } catch (e:*) { trace("undefined name", getQualifiedClassName(e), Object(e).errorID, e.message); }
        try { v(1).toFixed(99); } catch (e:RangeError) { trace("native error", e.name, Object(e).errorID, Object(e).getStackTrace()); }
    }
}
}
