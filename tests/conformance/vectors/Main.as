package {
import flash.display.Sprite;
import flash.events.Event;
import flash.utils.getQualifiedClassName;
import lib.Point;

// Vector construction, element coercion, the fixed flag, range errors, copies and the class objects.
public class Main extends Sprite {
    private var keptPoints:Vector.<Point>;
    private var keptClass:Class;
    private var frames:int = 0;

    public function Main() {
        defaults();
        fixedVectors();
        coercion();
        ranges();
        copies();
        classes();
        typedLoops();
        keptPoints = new Vector.<Point>();
        for (var i:int = 0; i < 1000; i++) keptPoints.push(new Point(i));
        keptClass = Vector.<Vector.<String>>;
        addEventListener(Event.ENTER_FRAME, onFrame);
    }

    // A Vector of objects and a specialised class made at run time, used after the collections.
    private function onFrame(e:Event):void {
        frames++;
        var sum:Number = 0;
        for each (var p:Point in keptPoints) sum += p.x;
        var nested:* = new keptClass();
        nested.push(Vector.<String>(["a", "b"]));
        trace("frame", frames, "kept", keptPoints.length, sum, getQualifiedClassName(nested), nested[0].join(""),
              keptClass === Vector.<Vector.<String>>);
    }

    private function v(x:*):* { return x; }

    private function err(label:String, e:*):void {
        trace(label + " ! " + getQualifiedClassName(e) + " " + Object(e).errorID + " " + Object(e).message);
    }

    private function show(a:*):String {
        var out:Array = [];
        for (var i:int = 0; i < a.length; i++) out.push(a[i] === undefined ? "u" : a[i] === null ? "n" : String(a[i]));
        return "(" + out.join(",") + ")";
    }

    private function defaults():void {
        trace("int", show(new Vector.<int>(3)), "Number", show(new Vector.<Number>(2)), "String", show(new Vector.<String>(1)));
        trace("any", show(new Vector.<*>(1)), "Point", show(new Vector.<Point>(2)), "Boolean", show(new Vector.<Boolean>(1)));
        var g:Vector.<Point> = new Vector.<Point>();
        g.length = 2;
        var n:Vector.<Number> = new Vector.<Number>();
        n.length = 1;
        trace("grow", show(g), show(n), new Vector.<uint>(v(-1 + 3)).length, new Vector.<int>().fixed, new Vector.<int>(1, true).fixed);
    }

    private function fixedVectors():void {
        var f:Vector.<int> = new Vector.<int>(3, true);
        var ops:Array = [
            ["push none", function ():* { return f.push(); }],
            ["push", function ():* { return f.push(1); }],
            ["pop", function ():* { return f.pop(); }],
            ["shift", function ():* { return f.shift(); }],
            ["unshift", function ():* { return f.unshift(1); }],
            ["insertAt", function ():* { return f.insertAt(0, 1); }],
            ["removeAt", function ():* { return f.removeAt(0); }],
            ["length same", function ():* { f.length = 3; return f.length; }],
            ["splice grow", function ():* { return f.splice(0, 1, 7, 8); }],
            ["splice keep", function ():* { return show(f.splice(0, 1, 5)); }],
            ["reverse", function ():* { return show(f.reverse()); }],
            ["sort", function ():* { return show(f.sort(Array.NUMERIC)); }]
        ];
        for each (var op:Array in ops) {
            try {
                trace("fixed " + op[0], op[1](), show(f));
            } catch (e:*) {
                err("fixed " + op[0], e);
            }
        }
        f.fixed = false;
        trace("unfixed push", f.push(9), show(f));
    }

    private function coercion():void {
        var i:Vector.<int> = new Vector.<int>();
        i.push(v(1.7), v("5"), v("x"), v(null), v(-2.9));
        trace("int push", show(i));
        var b:Vector.<Boolean> = new Vector.<Boolean>();
        b.push(v(""), v("a"), v(0), v(NaN), v({}));
        trace("Boolean push", show(b));
        var s:Vector.<String> = new Vector.<String>();
        s.push(v(1), v(null), v(undefined), v(true));
        trace("String push", show(s));
        var u:Vector.<uint> = new Vector.<uint>();
        u.push(v(-1), v(4294967296 + 3));
        trace("uint push", show(u));
        i[0] = v("12");
        i[i.length] = v(3.9);
        trace("int store", show(i), getQualifiedClassName(i[0]));
        var VI:* = Vector.<int>;
        trace("call", show(VI([1.5, "2"])), getQualifiedClassName(VI([1])), show(VI(new Vector.<String>())));
        try { VI(v(null)); } catch (e:*) { err("call null", e); }
        trace("map", show(i.map(function (x:*, k:*, src:*):* { return k == 0 ? "7" : "no"; })),
              getQualifiedClassName(i.map(function (x:*, k:*, src:*):* { return x; })));
        trace("filter", show(i.filter(function (x:*, k:*, src:*):* { return x > 4; })));
    }

    private function ranges():void {
        var a:Vector.<int> = new Vector.<int>();
        a.push(1, 2, 3);
        try { a.removeAt(3); } catch (e:*) { err("removeAt 3", e); }
        trace("removeAt -1", a.removeAt(-1), show(a));
        try { new Vector.<int>().removeAt(0); } catch (e:*) { err("removeAt empty", e); }
        try { trace(a[5]); } catch (e:*) { err("read 5", e); }
        try { a[3] = 1; } catch (e:*) { err("write 3", e); }
        try { a[2] = 1; trace("write at length", show(a)); } catch (e:*) { err("write 2", e); }
        trace("in", 0 in a, 3 in a, "1" in a);
        var keys:Array = [];
        for (var k:* in a) keys.push(k);
        var values:Array = [];
        for each (var x:* in a) values.push(x);
        trace("for-in", keys.join(","), "for-each", values.join(","));
    }

    private function copies():void {
        var a:Vector.<int> = new Vector.<int>();
        a.push(3, 1, 2, 1);
        trace("slice", show(a.slice(-2)), show(a.slice(1, 3)), getQualifiedClassName(a.slice()));
        trace("splice", show(a.splice(1, 2, 8)), show(a), show(v(a).splice()));
        var s:Vector.<String> = new Vector.<String>();
        s.push("7", "x");
        var c:* = a.concat(s);
        trace("concat", getQualifiedClassName(c), show(c));
        try { a.concat([1]); } catch (e:*) { err("concat Array", e); }
        trace("join", a.join("-"), a.join(), a.toString(), "<" + new Vector.<int>().toString() + ">");
        trace("search", a.indexOf(1), a.indexOf(1, -1), a.lastIndexOf(1), a.lastIndexOf(3, -10), v(a).indexOf("1"));
        var sorted:Vector.<int> = new Vector.<int>();
        sorted.push(10, 9, 1);
        trace("sort", show(sorted.sort(0)), show(sorted.sort(v("16"))), show(sorted.sort(function (x:*, y:*):* { return y - x; })));
        trace("every", v(a).every(function (x:*, i:*, src:*):* { return x > 0; }),
              v(a).some(function (x:*, i:*, src:*):* { return x > 7; }));
    }

    private function classes():void {
        var p1:Class = Vector.<Point>, p2:Class = Vector.<Point>;
        trace("same class", p1 === p2, Vector.<int> === Vector.<int>, Object(Vector.<int>) == Object(Vector.<uint>));
        trace("names", getQualifiedClassName(new Vector.<int>()), getQualifiedClassName(Vector.<*>),
              getQualifiedClassName(new Vector.<Point>()), getQualifiedClassName(Vector.<Number>));
        trace("is", new Vector.<int>() is Vector.<int>, Object(new Vector.<int>()) is Vector.<uint>, new Vector.<Point>() as Vector.<Point> != null);
        trace("texts", String(Vector.<int>), Object(new Vector.<Point>()).toLocaleString());
        var pts:Vector.<Point> = new Vector.<Point>();
        pts.push(new Point(1), null);
        trace("objects", show(pts), pts.join("+"));
    }

    // Typed element access in loops: the translator's Vector paths.
    private function typedLoops():void {
        var n:Vector.<Number> = new Vector.<Number>(5, true);
        for (var i:int = 0; i < n.length; i++) n[i] = i * 0.5;
        var total:Number = 0;
        for (var j:int = 0; j < n.length; j++) total += n[j];
        var ints:Vector.<int> = new Vector.<int>();
        for (var k:int = 0; k < 6; k++) ints.push(k * k);
        ints[2] = ints[2] + ints[3];
        var sum:int = 0;
        for each (var x:int in ints) sum += x;
        trace("typed loops", total, show(n), show(ints), sum);
        var pts:Vector.<Point> = new Vector.<Point>();
        for (var p:int = 0; p < 3; p++) pts.push(new Point(p + 1));
        var xs:Number = 0;
        for (var q:int = 0; q < pts.length; q++) xs += pts[q].x;
        pts[1].x = 10;
        trace("object elements", xs, pts[1].x, pts.join(" "));
        var strs:Vector.<String> = new Vector.<String>(2);
        strs[0] = "a";
        trace("string elements", strs[0] + strs[1], strs[1] === null);
        var acc:Vector.<Number> = new Vector.<Number>(2);
        acc[0] += 1;
        acc[1] = 0;
        acc[1] += 1;
        trace("Number accumulate", acc[0], acc[1]);
        try { trace(n[v(5)]); } catch (e:*) { err("typed read 5", e); }
        try { n[5] = 1; } catch (e:*) { err("fixed write 5", e); }
    }
}
}
