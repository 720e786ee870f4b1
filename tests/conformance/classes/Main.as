package {
import flash.display.Sprite;
import flash.utils.getQualifiedClassName;
import flash.utils.getQualifiedSuperclassName;
import shapes.*;

// Inheritance, super calls, overrides, statics, accessors, interfaces and the type operators.
public class Main extends Sprite {
    public function Main() {
        construction();
        dispatch();
        statics();
        accessors();
        typeTests();
        names();
        sealed();
        typedFields();
        deepChain();
        polymorphicSites();
        trace("document class", getQualifiedClassName(this), getQualifiedSuperclassName(this), String(Sprite),
              this is Sprite, Object(this).toString());
    }

    // One access site meets objects of several classes in turn (slots at different places, a getter,
    // a dynamic property), twice round, so a cached answer for one class must not serve another.
    private function polymorphicSites():void {
        var plain:Object = {w: 7, label: "plain", area: function ():Number { return 42; }};
        var bag:* = new Bag();
        bag.w = 8;
        bag.label = "bag";
        var mixed:Array = [new Rect(2, 3), new Other(), plain, new Square(5), bag, new Other(), new Rect(1, 1), plain];
        var reads:Array = [], areas:Array = [], labels:Array = [];
        for (var round:int = 0; round < 2; round++) {
            for each (var o:* in mixed) {
                reads.push(o.w);
                labels.push(o.label);
                if (!(o is Bag)) areas.push(o.area());
                if (round == 0) o.w = o.w + 1;
            }
        }
        Log.take();
        trace("site reads", reads.join(","));
        trace("site labels", labels.join(","));
        trace("site calls", areas.join(","));
    }

    private function deepChain():void {
        var leaf:Leaf = new Leaf();
        trace("construct chain", Log.take());
        var b:Base = leaf;
        trace("super chain", leaf.chain(), b.chain(), b.who(), Base.kind(), new Base().chain(), Log.take());
        trace("chain types", leaf is Middle, getQualifiedSuperclassName(Leaf), getQualifiedSuperclassName(Middle));
    }

    private function v(x:*):* { return x; }

    private function err(label:String, e:*):void {
        trace(label + " ! " + getQualifiedClassName(e) + " " + Object(e).errorID + " " + Object(e).message);
    }

    private function construction():void {
        var r:Rect = new Rect(2, 3);
        trace("construct", Log.take());
        var s:Square = new Square(4);
        trace("construct square", Log.take(), Shape.created);
        var C:Class = Rect;
        var made:* = new C(1, 5);
        Log.take();
        trace("new from Class", made.area(), made is Rect, Shape.created);
    }

    private function dispatch():void {
        var list:Array = [new Shape("plain"), new Rect(2, 3), new Square(3)];
        Log.take();
        for each (var s:Shape in list) trace("dispatch", s.describe(), s.area(), s.label, String(s));
        var f:Function = list[1].area;
        trace("bound method", f(), f.call(list[0]), f === list[1].area);
        var sq:IShape = list[2];
        trace("via interface", sq.area(), sq.label, INamed(sq).name());
    }

    private function statics():void {
        trace("static", Shape.KIND, Shape.make("made").label, Log.take());
        trace("lazy static", Counter.count, Counter.next(), Counter.next(), Log.take());
        var S:* = Shape;
        trace("static via class", S.KIND, S.created > 0, S.make("x") is Shape);
        Log.take();
    }

    private function accessors():void {
        var s:Shape = new Shape("abc");
        s.label = "low";
        trace("setter", s.label, s.secretValue);
        var r:Rect = new Rect(1, 1);
        r.label = "inner";
        trace("override getter", r.label);
        Log.take();
        var c:* = new Counter();
        try { c.onlyGet = 5; } catch (e:*) { err("write getter", e); }
        try { trace(c.onlySet); } catch (e:*) { err("read setter", e); }
        try { c.method = null; } catch (e:*) { err("write method", e); }
        try { c.missing = 1; } catch (e:*) { err("create on sealed", e); }
        trace("read missing on sealed", c.missing);
        Log.take();
    }

    private function typeTests():void {
        var sq:* = new Square(2), r:* = new Rect(1, 2), p:* = new Shape();
        Log.take();
        trace("is", sq is Square, sq is Rect, sq is Shape, sq is IShape, sq is INamed, r is INamed, sq is Object);
        trace("as", sq as INamed != null, r as INamed, (p as Rect) === null, (sq as Shape).area());
        trace("instanceof", sq instanceof Rect, r instanceof Square);
        trace("primitives", v(3) is int, v(3.5) is int, v(3) is Number, v("s") is String, v(null) is Object,
              v(4294967295) is uint, v(-1) is uint, v(true) is Boolean);
        var R:* = Rect;
        trace("coerce", R(sq) === sq, R(null), R(undefined));
        try { R(p); } catch (e:*) { err("coerce shape", e); }
        try { R(v(5)); } catch (e:*) { err("coerce number", e); }
        var I:* = IShape;
        trace("interface coerce", I(sq) === sq);
        trace("typeof", typeof sq, typeof Rect, typeof v(1), typeof v("x"), typeof v(undefined), typeof v(null),
              typeof function ():void {}, typeof v(true), typeof v(1.5));
        trace("constructor", sq.constructor === Square, v(3).constructor === int, v("s").constructor === String,
              v(1.5).constructor === Number);
        try { trace(sq is v(3)); } catch (e:*) { err("is non-class", e); }
    }

    private function names():void {
        trace("qualified", getQualifiedClassName(new Square(1)), getQualifiedClassName(Rect), getQualifiedClassName(Main),
              getQualifiedClassName(IShape));
        trace("super", getQualifiedSuperclassName(Square), getQualifiedSuperclassName(new Shape()),
              getQualifiedSuperclassName(v(3)), getQualifiedSuperclassName({}), getQualifiedSuperclassName(null));
        Log.take();
        trace("values", getQualifiedClassName(v(3)), getQualifiedClassName(v(3.5)), getQualifiedClassName(v(undefined)),
              getQualifiedClassName(v(null)), getQualifiedClassName(v(true)), getQualifiedClassName(v("s")),
              getQualifiedClassName(v(-2147483648)), getQualifiedClassName(v(2147483648)), getQualifiedClassName([]),
              getQualifiedClassName({}), getQualifiedClassName(v(function ():void {})), getQualifiedClassName(Class));
        trace("text", String(Rect), Object(new Counter()).toString(), String(new Bag()), String(IShape));
    }

    // Typed field and accessor use in a loop: the translator's direct slot and method paths.
    private function typedFields():void {
        var r:Rect = new Rect(1, 1);
        var total:Number = 0;
        for (var i:int = 0; i < 10; i++) {
            r.w = i;
            r.h = r.w + 1;
            total += r.area();
        }
        var s:Shape = r;
        trace("typed fields", total, r.w, r.h, s.area(), s.label, Shape.created > 0);
        Log.take();
        var c:Counter = new Counter();
        c.bump();
        c.n++;
        c.n += c.bump();
        Counter.count++;
        Counter.count += 100;
        Counter.stored = "new";
        Counter.stored += "er";
        trace("field updates", c.n, c.total, Counter.count, Counter.stored);
        var sq:Square = new Square(2);
        sq.label = "base";
        trace("inherited setter", sq.label);
        Log.take();
    }

    private function sealed():void {
        var b:* = new Bag();
        b.extra = "e";
        b["x y"] = 2;
        var keys:Array = [];
        for (var k:String in b) keys.push(k);
        keys.sort();
        trace("dynamic class", b.fixed, b.extra, b["x y"], keys.join(","), "fixed" in b, b.hasOwnProperty("fixed"),
              b.propertyIsEnumerable("fixed"), delete b.extra, "extra" in b);
    }
}
}
