package {
import flash.display.Sprite;
import flash.utils.getQualifiedClassName;

// Array construction, mutation, search, iteration and both sorting methods.
public class Main extends Sprite {
    public function Main() {
        construct();
        mutate();
        search();
        iterate();
        sorting();
        sortingOn();
        dense();
        classElements();
    }

    private function v(x:*):* { return x; }

    private function err(label:String, e:*):void {
        trace(label + " ! " + getQualifiedClassName(e) + " " + Object(e).errorID + " " + Object(e).message);
    }

    // Elements with undefined and null made visible.
    private function show(a:*):String {
        var out:Array = [];
        for (var i:int = 0; i < a.length; i++) out.push(a[i] === undefined ? "u" : a[i] === null ? "n" : String(a[i]));
        return "(" + out.join(",") + ")";
    }

    private function construct():void {
        var A:* = Array;
        trace("new", show(new A(v(3))), show(new A(v("3"))), show(new A(v(3), v(4))), show(new A(v(0))), show(new A()));
        trace("call", show(A(v(2))), getQualifiedClassName(A(v(2))), show(A(v("x"), v(null))));
        var bad:Array = [-1, 2.5, 4294967296, NaN, Infinity, -Infinity];
        for each (var n:* in bad) {
            try { trace(show(new A(n))); } catch (e:*) { err("new " + n, e); }
        }
        trace("literal", show([1, undefined, null, "a"]), [1, [2, [3]]].length, String([1, [2, [3]]]));
    }

    private function mutate():void {
        var a:Array = [1, 2, 3];
        a.length = v(1.9); trace("length 1.9", show(a));
        a.length = v(3); trace("length 3", show(a));
        a.length = v(NaN); trace("length NaN", show(a));
        a = [1, 2, 3];
        trace("push", a.push(4, 5), "pop", a.pop(), "shift", a.shift(), "unshift", a.unshift(v(0), v(-1)), show(a));
        trace("empty pop shift", [].pop(), [].shift());
        a = [1, 2, 3];
        trace("removeAt 5", a.removeAt(v(5)), show(a), "removeAt -1", a.removeAt(v(-1)), show(a));
        a.insertAt(v(-1), "x"); trace("insertAt -1", show(a));
        a.insertAt(v(99), "y"); trace("insertAt 99", show(a));
        a = [0, 1, 2, 3, 4];
        trace("splice 1", show(a.splice(v(1))), show(a));
        a = [0, 1, 2, 3, 4];
        trace("splice 1 undef", show(a.splice(v(1), v(undefined))), "1 -2", show(a.splice(v(1), v(-2))),
              "none", show(a.splice()), show(a));
        trace("splice insert", show(a.splice(v(1), v(2), "a", "b", "c")), show(a));
        a = [0, 1, 2, 3];
        trace("slice", show(a.slice(v(-2))), show(a.slice(v(3), v(1))), show(a.slice(v(1), v(undefined))), show(a.slice()));
        var inner:Array = [9];
        var joined:Array = [0].concat([1, 2], 3, [inner], new Vector.<int>());
        trace("concat", joined.length, joined[3] === 3, joined[4] === inner, getQualifiedClassName(joined[5]));
        trace("join", [undefined, null, 0].join("-"), "<" + [].join() + ">", "<" + [undefined].join() + ">",
              [1, 2].join(null), [1, 2].join(), [1, [2, 3]].join(";"), [1, 2, 3].reverse());
        trace("toLocaleString", [1.5, [2, "x"], null].toLocaleString(), [1, 2].toString());
    }

    private function search():void {
        var a:Array = [1, NaN, "2", 2, 1];
        trace("indexOf", a.indexOf(NaN), a.indexOf(2), a.indexOf("2"), a.indexOf(1, -1), a.indexOf(1, 5), v(a).indexOf());
        trace("lastIndexOf", a.lastIndexOf(1), a.lastIndexOf(1, -10), a.lastIndexOf(1, undefined), a.lastIndexOf(1, 3),
              a.lastIndexOf(1, -2), [].lastIndexOf(1));
        var o:Object = {};
        trace("identity", [{}, o].indexOf(o), [{}, o].indexOf({}));
    }

    private function iterate():void {
        var a:Array = [1, 2, 3];
        var seen:Array = [];
        trace("every push", a.every(function (x:*, i:*, arr:*):* {
            seen.push(x + "@" + i);
            if (arr.length < 5) arr.push(x * 10);
            return true;
        }), seen.join(" "), show(a));
        trace("some", [1, 2, 3].some(function (x:*, i:*, arr:*):* { return x == 2; }),
              [].some(function (x:*, i:*, arr:*):* { return true; }), [].every(function (x:*, i:*, arr:*):* { return false; }));
        trace("map", show([1, 2, 3].map(function (x:*, i:*, arr:*):* { return x * i; })), show([].map(function ():* { return 1; })));
        trace("filter", show([1, 2, 3, 4].filter(function (x:*, i:*, arr:*):* { return x % 2; })));
        var self:Object = {k: "K"};
        var out:Array = [];
        v([5]).forEach(function (x:*, i:*, arr:*):* { out.push(this.k, x, i, arr.length); }, self);
        trace("forEach this", out.join(","));
        try {
            v([1]).forEach(v(5));
        } catch (e:*) {
            trace("forEach 5 !", getQualifiedClassName(e), Object(e).errorID);
        }
    }

    private function sorting():void {
        var a:Array = [10, 9, 1];
        trace("sort", [10, 9, 1].sort(), [10, 9, 1].sort(Array.NUMERIC), [10, 9, 1].sort(Array.NUMERIC | Array.DESCENDING),
              [10, 9, 1].sort(v("16")));
        trace("sort undefined", show([undefined, "b", undefined, "a"].sort()), show([undefined, "b", "a"].sort(Array.DESCENDING)));
        trace("sort numeric mixed", show(["10", 9, "1.5", true, null, "x"].sort(Array.NUMERIC)),
              show([-1, 0.5, -0.5, 1e21, -Infinity].sort(Array.NUMERIC)), show(["b", "B", "a", "A"].sort(Array.CASEINSENSITIVE | Array.DESCENDING)));
        trace("sort NaN", show([3, NaN, undefined, 1].sort(Array.NUMERIC)), show([3, NaN, undefined, 1].sort(Array.NUMERIC | Array.DESCENDING)));
        var u:Array = [2, 1, 2];
        trace("uniquesort", u.sort(Array.UNIQUESORT), show(u), [3, 1, 2].sort(Array.UNIQUESORT | Array.RETURNINDEXEDARRAY),
              [undefined, undefined].sort(Array.UNIQUESORT));
        var r:Array = ["c", "a", "b"];
        trace("indexed", r.sort(Array.RETURNINDEXEDARRAY), show(r));
        trace("caseinsensitive", ["b", "A", "_", "B", "a"].sort(Array.CASEINSENSITIVE), ["_", "B"].sort());
        trace("nan comparator", ["a", "b", "c", "d", "e", "f"].sort(function (x:*, y:*):* { return NaN; }),
              [1, 2].sort(function (x:*, y:*):* { return NaN; }, Array.UNIQUESORT));
        var log:Array = [];
        var sorted:Array = [3, 1, 4, 1, 5, 9, 2, 6].sort(function (x:*, y:*):* {
            log.push("(" + x + "," + y + ")");
            return x - y;
        });
        trace("logged", sorted, log.length);
        trace("log", log.join(""));
        trace("fraction", [0.3, 0.1, 0.2].sort(function (x:*, y:*):* { return x - y; }),
              [1, 3, 2].sort(function (x:*, y:*):* { return x - y; }, Array.DESCENDING));
        var grow:Array = [3, 2, 1];
        grow.sort(function (x:*, y:*):* { if (grow.length < 6) grow.push(0); return x - y; });
        trace("comparator pushes", show(grow));
        var calls:int = 0;
        var o:Object = {toString: function ():String { calls++; return "m"; }};
        v([o, "z", "a"]).sort();
        trace("toString per compare", calls > 1);
    }

    private function sortingOn():void {
        var k2:Array = [{k: 2}, {k: 1}, {k: 2}, {k: 1}];
        trace("sortOn indexed", k2.sortOn("k", Array.NUMERIC | Array.RETURNINDEXEDARRAY));
        var k7:Array = [];
        for each (var n:int in [1, 0, 1, 0, 1, 0, 1]) k7.push({k: n});
        trace("sortOn indexed 7", k7.sortOn("k", Array.NUMERIC | Array.RETURNINDEXEDARRAY));
        var rows:Array = [{a: 2, b: 1, n: "p"}, {a: 1, b: 5, n: "q"}, {a: 2, b: 0, n: "r"}, {b: 1, n: "s"}, null, undefined];
        var names:Function = function (list:Array):String {
            var out:Array = [];
            for each (var x:* in list) out.push(x === undefined ? "u" : x === null ? "n" : x.n);
            return out.join(",");
        };
        trace("sortOn a,b numeric", names(rows.slice().sortOn(["a", "b"], [Array.NUMERIC])));
        trace("sortOn a text", names(rows.slice().sortOn("a")));
        trace("sortOn a numeric desc", names(rows.slice().sortOn("a", Array.NUMERIC | Array.DESCENDING)));
        trace("sortOn b,n", names(rows.slice().sortOn(["b", "n"], [Array.NUMERIC, Array.DESCENDING])));
        var w:Array = [{s: "b"}, {s: "B"}, {s: "a"}];
        trace("sortOn case", w.sortOn("s", Array.CASEINSENSITIVE) === w, w[0].s + w[1].s + w[2].s);
        trace("sortOn unique", [{k: 1}, {k: 1}].sortOn("k", Array.UNIQUESORT), [{k: 1}, {k: 1}].sortOn("k", Array.NUMERIC | Array.UNIQUESORT));
    }

    // Sorting instances of a class through its getters and typed fields.
    private function classElements():void {
        var list:Array = [new Entry("b", 2), new Entry("a", 3), new Entry("c", 1), new Entry("a", 1)];
        var names:Function = function (a:*):String {
            var out:Array = [];
            for each (var e:Entry in a) out.push(e.name + e.rank);
            return out.join(",");
        };
        trace("sortOn getter", names(list.sortOn("rank", Array.NUMERIC)), names(list.sortOn(["name", "rank"], [0, Array.NUMERIC])));
        list.sort(function (x:Entry, y:Entry):Number { return y.rank - x.rank || (x.name < y.name ? -1 : 1); });
        trace("typed comparator", names(list));
        var vec:Vector.<Entry> = Vector.<Entry>(list);
        vec.sort(function (x:Entry, y:Entry):Number { return x.name.localeCompare(y.name) || x.rank - y.rank; });
        trace("vector comparator", names(vec), vec.indexOf(list[0]) >= 0);
    }

    // Arrays are dense: every index below the length exists.
    private function dense():void {
        var a:Array = [];
        a[5] = 1;
        var keys:int = 0, values:Array = [];
        for (var k:String in a) keys++;
        for each (var x:* in a) values.push(x);
        trace("dense", a.length, 0 in a, 6 in a, keys, values.join("|"));
        delete a[5];
        trace("delete", a.length, a[5], 5 in a);
        trace("own", [].hasOwnProperty("push"), [1, 2].propertyIsEnumerable("1"), [1, 2].propertyIsEnumerable("01"),
              [1].propertyIsEnumerable("push"));
    }
}
}
