package {
import flash.display.Sprite;
import flash.events.Event;
import flash.utils.ByteArray;
import flash.utils.getQualifiedClassName;

// Plain objects: dynamic properties, insertion order, delete, in, hasOwnProperty, for-in and
// for-each over objects and arrays, and property names that are numbers.
public class Main extends Sprite {
    private var kept:Object;
    private var frame:int = 0;

    public function Main() {
        properties();
        enumeration();
        numericNames();
        objectCalls();
        updates();
        trace();
        trace(1, "a", null, undefined, [1, [2]], {});
        indexedSites();
        keep();
        addEventListener(Event.ENTER_FRAME, onFrame);
    }

    // One indexed read and write site over an Array, Vectors, a ByteArray, an object and a string.
    private function indexedSites():void {
        var vi:Vector.<int> = new Vector.<int>();
        vi.push(10, 20, 30);
        var vn:Vector.<Number> = new Vector.<Number>();
        vn.push(1.5, 2.5, 3.5);
        var b:ByteArray = new ByteArray();
        b.writeByte(1); b.writeByte(2); b.writeByte(3);
        var containers:Array = [[7, 8, 9], vi, vn, b, {1: "one"}, "xyz"];
        var reads:Array = [];
        for (var round:int = 0; round < 2; round++) {
            for (var i:int = 0; i < containers.length; i++) {
                var c:* = containers[i];
                reads.push(c[1]);
                if (round == 0 && !(c is String)) c[1] = c[1] + 1;
            }
        }
        trace("indexed site", reads.join(","));
        var keyed:Array = [];
        for each (var key:* in [1, "1", 1.0, 1.5, "01", -1]) {
            var arr:Array = [5, 6];
            arr[key] = "set";
            keyed.push(arr.length + ":" + arr[1] + ":" + arr[key]);
        }
        trace("key kinds", keyed.join(" "));
    }

    // Values reachable only from a field, a closure or a Vector, made before the first collection.
    private function keep():void {
        var count:int = 0;
        var list:Array = [];
        for (var i:int = 0; i < 2000; i++) list.push({id: i, name: "n" + i, tags: [i, String(i * 2)]});
        var vec:Vector.<Object> = new Vector.<Object>();
        for (var j:int = 0; j < 500; j++) vec.push(list[j * 4]);
        var map:Object = {};
        for (var k:int = 0; k < 1000; k++) map["key" + k] = "value" + k * 3;
        kept = {list: list, vec: vec, map: map, next: function ():int { return ++count; }, text: JSON.stringify(list.slice(0, 3))};
        var sink:Array = [];
        for (var garbage:int = 0; garbage < 20000; garbage++) sink[garbage % 7] = [garbage, {g: garbage}, "g" + garbage];
    }

    private function onFrame(e:Event):void {
        frame++;
        var list:Array = kept.list;
        var ok:Boolean = list.length == 2000;
        for (var i:int = 0; i < list.length; i++) {
            var o:Object = list[i];
            if (o.id != i || o.name != "n" + i || o.tags[1] != String(i * 2)) ok = false;
        }
        for (var j:int = 0; j < kept.vec.length; j++) if (kept.vec[j] !== list[j * 4]) ok = false;
        for (var k:int = 0; k < 1000; k++) if (kept.map["key" + k] != "value" + k * 3) ok = false;
        trace("frame", frame, "kept", ok, kept.next(), kept.text.length);
    }

    private function v(x:*):* { return x; }

    private function keysOf(o:*):String {
        var out:Array = [];
        for (var k:* in o) out.push(k);
        return out.join(",");
    }

    private function valuesOf(o:*):String {
        var out:Array = [];
        for each (var x:* in o) out.push(x);
        return out.join(",");
    }

    private function properties():void {
        var o:Object = {b: 1, a: 2};
        o.c = 3;
        o["d e"] = 4;
        trace("read", o.b, o.a, o.c, o["d e"], o.missing, o["mis" + "sing"]);
        trace("in", "a" in o, "z" in o, "toString" in o, o.hasOwnProperty("a"), o.hasOwnProperty("z"), o.hasOwnProperty("toString"));
        trace("delete", delete o.a, "a" in o, delete o.zz, o.a, keysOf(o));
        o.a = "again";
        trace("re-added goes last", keysOf(o));
        o.b = "changed";
        trace("overwrite keeps place", keysOf(o), valuesOf(o));
        trace("enumerable", o.propertyIsEnumerable("b"), o.propertyIsEnumerable("toString"), o.propertyIsEnumerable("zz"));
        var undef:Object = {u: undefined};
        trace("undefined value", "u" in undef, undef.u, keysOf(undef));
        var n:Object = {};
        n[v(1.5)] = "x";
        n[v(null)] = "n";
        n[v(true)] = "t";
        trace("keys converted", n["1.5"], n["null"], n["true"], keysOf(n));
    }

    private function enumeration():void {
        var o:Object = {x: 1, y: 2, z: 3};
        var log:Array = [];
        for (var k:String in o) {
            log.push(k);
            if (k == "x") delete o.y;
        }
        trace("delete during for-in", log.join(","));
        var a:Array = ["p", "q"];
        a["extra"] = "e";
        trace("array for-in", keysOf(a), "for-each", valuesOf(a));
        var types:Array = [];
        for (var ak:* in ["a"]) types.push(typeof ak);
        for (var ok:* in {k: 1}) types.push(typeof ok);
        trace("key types", types.join(","));
        trace("primitives", "<" + keysOf(v(5)) + ">", "<" + keysOf(v(null)) + ">", "<" + keysOf(v(undefined)) + ">",
              "<" + keysOf(v("ab")) + ">");
        var nested:Object = {outer: {inner: [1, 2]}};
        var total:int = 0;
        for each (var inner:* in nested) for each (var arr:* in inner) for each (var num:int in arr) total += num;
        trace("nested for-each", total);
        var count:int = 0;
        var grow:Object = {a: 1};
        for (var g:String in grow) { if (count++ < 3) grow["n" + count] = count; }
        trace("added during for-in", count >= 1, keysOf(grow));
    }

    private function numericNames():void {
        var o:Object = {};
        o[2] = "two";
        o["2"] = "TWO";
        o[10] = "ten";
        trace("number keys", o[2], o["10"], keysOf(o));
        var a:Array = [];
        a["3"] = "three";
        trace("array text index", a.length, a[3]);
        a["03"] = "not index";
        a["x"] = "named";
        trace("array named", a.length, a["03"], a["x"], keysOf(a));
    }

    // Read-modify-write on properties, elements and names.
    private function updates():void {
        var o:Object = {n: 1, s: "a"};
        o.n++;
        ++o.n;
        o.n += 10;
        o.s += "b";
        o["n"] *= 2;
        o.fresh++;
        var before:* = o.n--;
        trace("property updates", o.n, before, o.s, o.fresh);
        var a:Array = [1, 2, 3];
        a[0]++;
        a[1] += a[2];
        a[a.length] = 9;
        a[5] |= 4;
        var i:int = 0;
        a[i++] += 100;
        trace("element updates", a.join(","), i, a.length);
        var m:Object = {};
        for each (var word:String in ["x", "y", "x", "z", "x"]) m[word] = (m[word] || 0) + 1;
        trace("counting", m.x, m.y, m.z, keysOf(m));
        var deep:Object = {a: {b: {c: 1}}};
        deep.a.b.c += 41;
        deep.a["b"].d = "new";
        trace("nested updates", deep.a.b.c, deep.a.b.d, JSON.stringify(deep));
    }

    private function objectCalls():void {
        var O:* = Object;
        var fresh:* = O();
        var same:Object = {k: 1};
        trace("Object()", getQualifiedClassName(fresh), keysOf(fresh), O(same) === same, O(v(5)), getQualifiedClassName(O(null)));
        trace("toString", String({}), {}.toString(), Object(v(3)).toString(), O.prototype);
        trace("valueOf", same.valueOf() === same, v(5).valueOf(), v("s").valueOf());
        trace("constructor", {}.constructor === Object, [].constructor === Array, v(true).constructor === Boolean);
        var withToString:Object = {toString: function ():String { return "custom"; }};
        var withValueOf:* = {valueOf: function ():* { return 40; }};
        trace("conversions", String(withToString), "" + withToString, withValueOf + 2, withValueOf * 1, "" + withValueOf,
              withValueOf > 39);
    }
}
}
