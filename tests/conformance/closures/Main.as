package {
import flash.display.Sprite;
import flash.events.Event;

// Closures over activations: shared captured variables, nesting, loops, this, rest and arguments.
public class Main extends Sprite {
    private var field:String = "field";
    private var later:Array = [];
    private var frames:int = 0;

    public function Main() {
        counters();
        shared();
        nesting();
        loops();
        receivers();
        argumentsAndRest();
        recursion();
        argumentCoercion();
        argumentsObject();
        hoisting();
        var c:Function = makeCounter(50);
        c();
        later.push(c, makeCounter(7), capture(4), describe, function ():String { return field + "/" + frames; });
        var text:String = "built " + String.fromCharCode(65, 66);
        later.push(function ():String { return text + " " + later.length; });
        addEventListener(Event.ENTER_FRAME, onFrame);
    }

    // Closures, their activations and a bound method, called after a collection.
    private function onFrame(e:Event):void {
        frames++;
        trace("frame " + frames, later[0](), later[1](), later[2](), later[3]("f"), later[4](), later[5]());
    }

    private function makeCounter(start:int):Function {
        var n:int = start;
        return function ():int { return n++; };
    }

    private function counters():void {
        var a:Function = makeCounter(5), b:Function = makeCounter(100);
        trace("counters", a(), a(), b(), a(), b());
    }

    private function shared():void {
        var x:int = 1;
        var get:Function = function ():int { return x; };
        var set:Function = function (v:int):void { x = v; };
        set(42);
        trace("shared", get(), x);
        x = 7;
        trace("outer write", get());
    }

    private function nesting():void {
        var level1:String = "a";
        var f:Function = function (p:String):Function {
            var level2:String = p + "b";
            return function (q:String):String {
                level1 += "!";
                return level1 + level2 + q;
            };
        };
        var g:Function = f("x");
        trace("nesting", g("c"), g("d"), level1);
    }

    private function loops():void {
        var fs:Array = [];
        for (var i:int = 0; i < 3; i++) fs.push(function ():int { return i; });
        trace("loop shares one variable", fs[0](), fs[1](), fs[2]());
        var bound:Array = [];
        for (var j:int = 0; j < 3; j++) bound.push(capture(j));
        trace("captured per call", bound[0](), bound[1](), bound[2]());
    }

    private function capture(k:int):Function {
        return function ():int { return k * 10; };
    }

    private function receivers():void {
        var self:Main = this;
        var plain:Function = function ():String { return self.field; };
        var o:Object = {field: "object"};
        o.m = function ():String { return this.field; };
        trace("this", plain(), o.m(), plain.call(o), o.m.call({field: "call"}), o.m.apply({field: "apply"}, []));
        var method:Function = describe;
        trace("method closure", method(), method.call(o), method.apply(null, ["x"]));
        trace("apply spreads", sum3.apply(null, [1, 2, 3]), sum3.call(null, 4, 5, 6));
        var vec:Vector.<int> = new Vector.<int>();
        vec.push(7, 8, 9);
        trace("apply vector", sum3.apply(null, vec), sum3.apply(null, null));
        try {
            sum3.apply(null, 5);
        } catch (e:*) {
            trace("apply 5 !", Object(e).errorID, Object(e).message);
        }
        trace("function text", String(plain), typeof plain, plain is Function);
        trace("function length", sum3.length, (function (a:*, b:*):void {}).length);
    }

    private function describe(tag:String = "none"):String { return field + ":" + tag; }

    private function sum3(a:* = 0, b:* = 0, c:* = 0):* { return a + b + c; }

    private function argumentsAndRest():void {
        trace("rest", rest(), rest(1), rest(1, 2, 3));
        trace("arguments", args(), args("a", "b"));
        trace("defaults", defaults(), defaults(5), defaults(5, "z"));
    }

    private function rest(first:* = "none", ...more):String { return first + " + " + more.length + " [" + more.join(",") + "]"; }

    private function args(...list):String {
        var inner:Function = function ():int { return list.length; };
        return list.length + ":" + inner();
    }

    private function defaults(n:int = 3, s:String = "d"):String { return n + s; }

    // Arguments are coerced to the parameter types; missing ones are undefined before the coercion
    // and extra ones are dropped.
    private function argumentCoercion():void {
        var f:Function = function (n:int, s:String, x:Number, b:Boolean, o:Object):String {
            return [n, s, x, b, o].join(",");
        };
        trace("missing", f(), f(1));
        trace("coerced", f("7.9", 8, "2.5", "", null), f(-1.5, null, true, 0, 3));
        trace("extra", f(1, "a", 2, true, "o", "ignored", 99));
        var typedCall:String = describeTyped(v("12"), v(3.7));
        trace("method coercion", typedCall);
    }

    private function v(x:*):* { return x; }

    private function argumentsObject():void {
        var f:Function = function (a:*, b:*):String {
            var list:Array = [];
            for (var i:int = 0; i < arguments.length; i++) list.push(arguments[i]);
            return arguments.length + ":" + list.join("|");
        };
        trace("arguments object", f(), f(1), f(1, 2, 3), counted(4, 5));
    }

    private function hoisting():void {
        trace("hoisted", early(3));
        var caught:Function;
        try {
            throw new Error("kept");
        } catch (e:Error) {
            caught = function ():String { return e.message; };
        }
        trace("catch variable captured", caught());
        var makers:Array = [];
        for each (var name:String in ["p", "q"]) makers.push(function ():String { return name; });
        trace("for-each variable shared", makers[0](), makers[1]());
    }

    private function early(n:int):String {
        return inner(n) + "/" + inner(n + 1);
        function inner(k:int):String { return field + k; }
    }

    private function counted(...rest):int {
        var inner:Function = function ():int { return rest.length * 10; };
        return rest.length + inner();
    }

    private function describeTyped(n:int, u:uint):String { return n + "/" + u + "/" + (n is int) + "/" + (u is uint); }

    private function recursion():void {
        var fact:Function = function (n:int):Number { return n <= 1 ? 1 : n * fact(n - 1); };
        var fib:Function;
        fib = function (n:int):int { return n < 2 ? n : fib(n - 1) + fib(n - 2); };
        trace("recursion", fact(10), fib(15), fact(20));
        var named:Function = function self(n:int):int { return n == 0 ? 0 : 1 + self(n - 1); };
        trace("named function expression", named(50));
        var acc:Array = [];
        var addAll:Function = function (...xs):void { for each (var x:* in xs) acc.push(x * 2); };
        addAll(1, 2, 3);
        trace("closure over array", acc.join(","), acc.length);
    }
}
}
