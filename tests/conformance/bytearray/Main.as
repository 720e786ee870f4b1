package {
import flash.display.Sprite;
import flash.events.Event;
import flash.errors.EOFError;
import flash.utils.ByteArray;
import flash.utils.getQualifiedClassName;

// ByteArray: byte orders, typed reads and writes, positions and lengths, UTF texts, compression and
// the copies between buffers.
public class Main extends Sprite {
    private var kept:ByteArray;
    private var frames:int = 0;

    public function Main() {
        fresh();
        integers();
        positions();
        texts();
        compression();
        copies();
        kept = new ByteArray();
        for (var i:int = 0; i < 10000; i++) kept.writeShort(i);
        kept.compress();
        for (var g:int = 0; g < 200; g++) new ByteArray().writeDouble(g);
        addEventListener(Event.ENTER_FRAME, onFrame);
    }

    // The buffer kept in a field is intact after the collections.
    private function onFrame(e:Event):void {
        frames++;
        var copy:ByteArray = new ByteArray();
        copy.writeBytes(kept);
        copy.uncompress();
        var ok:Boolean = copy.length == 20000;
        for (var i:int = 0; i < 10000; i++) if (copy.readUnsignedShort() != i) ok = false;
        trace("frame", frames, "kept buffer", ok, kept.position == kept.length);
    }

    private function v(x:*):* { return x; }

    private function err(label:String, e:*):void {
        trace(label + " ! " + getQualifiedClassName(e) + " " + Object(e).errorID + " " + Object(e).message);
    }

    private function hex(b:ByteArray):String {
        var out:Array = [];
        for (var i:int = 0; i < b.length; i++) {
            var s:String = b[i].toString(16);
            out.push(s.length < 2 ? "0" + s : s);
        }
        return out.join(" ");
    }

    private function bytes(list:Array):ByteArray {
        var b:ByteArray = new ByteArray();
        for each (var x:int in list) b.writeByte(x);
        b.position = 0;
        return b;
    }

    private function fresh():void {
        var b:ByteArray = new ByteArray();
        trace("fresh", b.length, b.position, b.endian, b.objectEncoding, b.bytesAvailable, "<" + b.toString() + ">");
        try { b.readByte(); } catch (e:*) { err("read empty", e); }
        trace("eof class", getQualifiedClassName(new EOFError()));
    }

    private function integers():void {
        var b:ByteArray = new ByteArray();
        b.writeInt(1);
        b.endian = "littleEndian";
        b.writeInt(1);
        trace("writeInt", hex(b), b.endian);
        b.endian = "LittleEndian";
        trace("endian text", b.endian);
        b = new ByteArray();
        b.writeShort(65535);
        b.position = 0;
        trace("short", b.readShort(), (b.position = 0, b.readUnsignedShort()));
        b = new ByteArray();
        b.writeUnsignedInt(4294967295);
        b.position = 0;
        var u:* = b.readUnsignedInt();
        b.position = 0;
        trace("unsigned int", u, getQualifiedClassName(u), b.readInt());
        b = new ByteArray();
        b.writeByte(300);
        b.writeByte(-1);
        b.writeBoolean(v("x"));
        b.writeBoolean(v(0));
        b.writeShort(-2);
        trace("bytes", hex(b));
        b.position = 0;
        trace("read back", b.readUnsignedByte(), b.readByte(), b.readBoolean(), b.readBoolean(), b.readShort());
        b = new ByteArray();
        b.writeDouble(1.5);
        b.writeFloat(0.1);
        trace("double float", hex(b));
        b.position = 0;
        trace("read double float", b.readDouble(), b.readFloat() == 0.10000000149011612);
        b = new ByteArray();
        b.endian = "littleEndian";
        b.writeDouble(-2);
        b.writeShort(0x1234);
        trace("little double", hex(b));
        b[1] = v(0x1ff);
        trace("index write", b[1], b[99], b.length);
    }

    private function positions():void {
        var b:ByteArray = new ByteArray();
        b.position = 10;
        trace("past end", b.bytesAvailable, b.length);
        b.writeByte(7);
        trace("write past end", b.length, b[0], b[10], b.position);
        b = bytes([1, 2, 3, 4, 5]);
        b.position = 4;
        b.length = 2;
        trace("shrink", b.length, b.position, hex(b));
        b.length = 4;
        trace("grow", hex(b), b.position);
        b.position = 3;
        try { b.readInt(); } catch (e:*) { err("readInt at 3", e); }
        trace("position kept", b.position);
        b.clear();
        trace("clear", b.length, b.position);
    }

    private function texts():void {
        var b:ByteArray = new ByteArray();
        b.writeUTF("abc");
        trace("writeUTF", hex(b));
        b.position = 0;
        trace("readUTF", b.readUTF(), b.position);
        b = new ByteArray();
        b.writeUTFBytes("h\u00e9\u20ac");
        trace("writeUTFBytes", hex(b));
        var long:String = new Array(65536).join("a");
        b = new ByteArray();
        b.writeUTF(long);
        trace("writeUTF 65535", b.length);
        b = new ByteArray();
        try { b.writeUTF(long + "a"); } catch (e:*) { err("writeUTF 65536", e); }
        trace("nothing written", b.length);
        b = bytes([0xef, 0xbb, 0xbf, 0x68, 0x69, 0, 0x7a]);
        trace("readUTFBytes", b.readUTFBytes(7), b.position);
        var t:String = b.toString();
        trace("toString", t.length, t.charCodeAt(2), t.charAt(3));
        var u16:String = bytes([0xfe, 0xff, 0, 0x41]).toString();
        trace("utf16 mark", u16.length, u16.charCodeAt(0).toString(16), u16.charCodeAt(1).toString(16), u16.charCodeAt(2), u16.charAt(3));
        b = bytes([0x61, 0xff, 0x62]);
        var bad:String = b.readUTFBytes(3);
        trace("invalid utf8", bad.length, bad.charCodeAt(1).toString(16));
        b = bytes([0xe9]);
        trace("multibyte latin1", b.readMultiByte(1, "iso-8859-1").charCodeAt(0).toString(16));
        b = bytes([0, 5, 0x61]);
        try { b.readUTF(); } catch (e:*) { err("readUTF short", e); }
        trace("after short readUTF", b.position);
    }

    private function compression():void {
        var b:ByteArray = new ByteArray();
        b.writeUTFBytes("hello hello hello hello");
        var before:String = hex(b);
        b.compress();
        trace("compress", hex(b).substr(0, 5), b.position == b.length, b.length < 23);
        b.uncompress();
        trace("uncompress", hex(b) == before, b.position, b.length);
        b.deflate();
        var raw:String = hex(b);
        b.inflate();
        trace("deflate inflate", hex(b) == before, b.position);
        b.compress("deflate");
        trace("compress deflate", hex(b) == raw);
        var len:uint = b.length;
        try { b.uncompress(); } catch (e:*) { err("uncompress raw", e); }
        trace("unchanged", b.length == len, hex(b) == raw);
        b.uncompress("deflate");
        b.compress("lzma");
        trace("lzma is zlib", hex(b).substr(0, 5));
        b.uncompress("lzma");
        trace("lzma round trip", b.toString());
        var junk:ByteArray = bytes([1, 2, 3]);
        try { junk.inflate(); } catch (e:*) { err("inflate junk", e); }
        trace("junk kept", hex(junk));
    }

    private function copies():void {
        var src:ByteArray = bytes([1, 2, 3, 4]);
        var dst:ByteArray = bytes([9, 9]);
        dst.position = 1;
        src.position = 1;
        src.readBytes(dst, 3, 2);
        trace("readBytes", hex(dst), dst.position, src.position);
        src.position = 2;
        try { src.readBytes(dst, 0, 5); } catch (e:*) { err("readBytes past end", e); }
        trace("nothing moved", src.position, hex(dst));
        var all:ByteArray = new ByteArray();
        src.position = 1;
        src.readBytes(all);
        trace("readBytes rest", hex(all), src.position);
        var w:ByteArray = new ByteArray();
        src.position = 3;
        w.writeBytes(src);
        trace("writeBytes whole", hex(w), src.position);
        w.writeBytes(src, 10);
        w.writeBytes(src, 1, 2);
        w.writeBytes(src, 2, 99);
        trace("writeBytes ranges", hex(w));
        try { Object(w).writeBytes(v(null)); } catch (e:*) { err("writeBytes null", e); }
        var self:ByteArray = bytes([5, 6, 7]);
        self.readBytes(self, 1);
        trace("read into self", hex(self));
        trace("readObject", w.readObject(), w.readObject(), w.writeObject({}), w.writeObject([]), w.length);
    }
}
}
