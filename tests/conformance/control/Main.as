package {
import flash.display.Sprite;

// switch (fall-through, strict matching, default placement), labelled loops, do-while, conditionals
// and the short-circuit operators.
public class Main extends Sprite {
    public function Main() {
        switches();
        loops();
        labels();
        logic();
        typed();
        branches();
        constants();
        var picked:Array = [];
        for each (var k:int in [-3, -2, 0, 6, 7, 20, 21, 100, 255, 256, 257]) picked.push(sparse(k));
        trace("sparse switch", picked.join(","));
        trace("many locals", manyLocals(1), manyLocals(-5));
    }

    private function sparse(k:int):String {
        switch (k) {
            case -3: return "c-3";
            case 0: return "c0";
            case 1: return "c1";
            case 2: return "c2";
            case 5: return "c5";
            case 7: return "c7";
            case 8: return "c8";
            case 9: return "c9";
            case 10: return "c10";
            case 11: return "c11";
            case 12: return "c12";
            case 13: return "c13";
            case 14: return "c14";
            case 15: return "c15";
            case 16: return "c16";
            case 17: return "c17";
            case 18: return "c18";
            case 19: return "c19";
            case 20: return "c20";
            case 30: return "c30";
            case 31: return "c31";
            case 32: return "c32";
            case 100: return "c100";
            case 255: return "c255";
            case 256: return "c256";
            default: return "d";
        }
    }

    private function manyLocals(n:int):int {
        var l0:int = n + 0;
        var l1:int = n + 1;
        var l2:int = n + 2;
        var l3:int = n + 3;
        var l4:int = n + 4;
        var l5:int = n + 5;
        var l6:int = n + 6;
        var l7:int = n + 7;
        var l8:int = n + 8;
        var l9:int = n + 9;
        var l10:int = n + 10;
        var l11:int = n + 11;
        var l12:int = n + 12;
        var l13:int = n + 13;
        var l14:int = n + 14;
        var l15:int = n + 15;
        var l16:int = n + 16;
        var l17:int = n + 17;
        var l18:int = n + 18;
        var l19:int = n + 19;
        var l20:int = n + 20;
        var l21:int = n + 21;
        var l22:int = n + 22;
        var l23:int = n + 23;
        var l24:int = n + 24;
        var l25:int = n + 25;
        var l26:int = n + 26;
        var l27:int = n + 27;
        var l28:int = n + 28;
        var l29:int = n + 29;
        var l30:int = n + 30;
        var l31:int = n + 31;
        var l32:int = n + 32;
        var l33:int = n + 33;
        var l34:int = n + 34;
        var l35:int = n + 35;
        var l36:int = n + 36;
        var l37:int = n + 37;
        var l38:int = n + 38;
        var l39:int = n + 39;
        var l40:int = n + 40;
        var l41:int = n + 41;
        var l42:int = n + 42;
        var l43:int = n + 43;
        var l44:int = n + 44;
        var l45:int = n + 45;
        var l46:int = n + 46;
        var l47:int = n + 47;
        var l48:int = n + 48;
        var l49:int = n + 49;
        var l50:int = n + 50;
        var l51:int = n + 51;
        var l52:int = n + 52;
        var l53:int = n + 53;
        var l54:int = n + 54;
        var l55:int = n + 55;
        var l56:int = n + 56;
        var l57:int = n + 57;
        var l58:int = n + 58;
        var l59:int = n + 59;
        var l60:int = n + 60;
        var l61:int = n + 61;
        var l62:int = n + 62;
        var l63:int = n + 63;
        var l64:int = n + 64;
        var l65:int = n + 65;
        var l66:int = n + 66;
        var l67:int = n + 67;
        var l68:int = n + 68;
        var l69:int = n + 69;
        var l70:int = n + 70;
        var l71:int = n + 71;
        var l72:int = n + 72;
        var l73:int = n + 73;
        var l74:int = n + 74;
        var l75:int = n + 75;
        var l76:int = n + 76;
        var l77:int = n + 77;
        var l78:int = n + 78;
        var l79:int = n + 79;
        var l80:int = n + 80;
        var l81:int = n + 81;
        var l82:int = n + 82;
        var l83:int = n + 83;
        var l84:int = n + 84;
        var l85:int = n + 85;
        var l86:int = n + 86;
        var l87:int = n + 87;
        var l88:int = n + 88;
        var l89:int = n + 89;
        var l90:int = n + 90;
        var l91:int = n + 91;
        var l92:int = n + 92;
        var l93:int = n + 93;
        var l94:int = n + 94;
        var l95:int = n + 95;
        var l96:int = n + 96;
        var l97:int = n + 97;
        var l98:int = n + 98;
        var l99:int = n + 99;
        var l100:int = n + 100;
        var l101:int = n + 101;
        var l102:int = n + 102;
        var l103:int = n + 103;
        var l104:int = n + 104;
        var l105:int = n + 105;
        var l106:int = n + 106;
        var l107:int = n + 107;
        var l108:int = n + 108;
        var l109:int = n + 109;
        var l110:int = n + 110;
        var l111:int = n + 111;
        var l112:int = n + 112;
        var l113:int = n + 113;
        var l114:int = n + 114;
        var l115:int = n + 115;
        var l116:int = n + 116;
        var l117:int = n + 117;
        var l118:int = n + 118;
        var l119:int = n + 119;
        var l120:int = n + 120;
        var l121:int = n + 121;
        var l122:int = n + 122;
        var l123:int = n + 123;
        var l124:int = n + 124;
        var l125:int = n + 125;
        var l126:int = n + 126;
        var l127:int = n + 127;
        var l128:int = n + 128;
        var l129:int = n + 129;
        var l130:int = n + 130;
        var l131:int = n + 131;
        var l132:int = n + 132;
        var l133:int = n + 133;
        var l134:int = n + 134;
        var l135:int = n + 135;
        var l136:int = n + 136;
        var l137:int = n + 137;
        var l138:int = n + 138;
        var l139:int = n + 139;
        var l140:int = n + 140;
        var l141:int = n + 141;
        var l142:int = n + 142;
        var l143:int = n + 143;
        var l144:int = n + 144;
        var l145:int = n + 145;
        var l146:int = n + 146;
        var l147:int = n + 147;
        var l148:int = n + 148;
        var l149:int = n + 149;
        var l150:int = n + 150;
        var l151:int = n + 151;
        var l152:int = n + 152;
        var l153:int = n + 153;
        var l154:int = n + 154;
        var l155:int = n + 155;
        var l156:int = n + 156;
        var l157:int = n + 157;
        var l158:int = n + 158;
        var l159:int = n + 159;
        var l160:int = n + 160;
        var l161:int = n + 161;
        var l162:int = n + 162;
        var l163:int = n + 163;
        var l164:int = n + 164;
        var l165:int = n + 165;
        var l166:int = n + 166;
        var l167:int = n + 167;
        var l168:int = n + 168;
        var l169:int = n + 169;
        var l170:int = n + 170;
        var l171:int = n + 171;
        var l172:int = n + 172;
        var l173:int = n + 173;
        var l174:int = n + 174;
        var l175:int = n + 175;
        var l176:int = n + 176;
        var l177:int = n + 177;
        var l178:int = n + 178;
        var l179:int = n + 179;
        var l180:int = n + 180;
        var l181:int = n + 181;
        var l182:int = n + 182;
        var l183:int = n + 183;
        var l184:int = n + 184;
        var l185:int = n + 185;
        var l186:int = n + 186;
        var l187:int = n + 187;
        var l188:int = n + 188;
        var l189:int = n + 189;
        var l190:int = n + 190;
        var l191:int = n + 191;
        var l192:int = n + 192;
        var l193:int = n + 193;
        var l194:int = n + 194;
        var l195:int = n + 195;
        var l196:int = n + 196;
        var l197:int = n + 197;
        var l198:int = n + 198;
        var l199:int = n + 199;
        var l200:int = n + 200;
        var l201:int = n + 201;
        var l202:int = n + 202;
        var l203:int = n + 203;
        var l204:int = n + 204;
        var l205:int = n + 205;
        var l206:int = n + 206;
        var l207:int = n + 207;
        var l208:int = n + 208;
        var l209:int = n + 209;
        var l210:int = n + 210;
        var l211:int = n + 211;
        var l212:int = n + 212;
        var l213:int = n + 213;
        var l214:int = n + 214;
        var l215:int = n + 215;
        var l216:int = n + 216;
        var l217:int = n + 217;
        var l218:int = n + 218;
        var l219:int = n + 219;
        var l220:int = n + 220;
        var l221:int = n + 221;
        var l222:int = n + 222;
        var l223:int = n + 223;
        var l224:int = n + 224;
        var l225:int = n + 225;
        var l226:int = n + 226;
        var l227:int = n + 227;
        var l228:int = n + 228;
        var l229:int = n + 229;
        var l230:int = n + 230;
        var l231:int = n + 231;
        var l232:int = n + 232;
        var l233:int = n + 233;
        var l234:int = n + 234;
        var l235:int = n + 235;
        var l236:int = n + 236;
        var l237:int = n + 237;
        var l238:int = n + 238;
        var l239:int = n + 239;
        var l240:int = n + 240;
        var l241:int = n + 241;
        var l242:int = n + 242;
        var l243:int = n + 243;
        var l244:int = n + 244;
        var l245:int = n + 245;
        var l246:int = n + 246;
        var l247:int = n + 247;
        var l248:int = n + 248;
        var l249:int = n + 249;
        var l250:int = n + 250;
        var l251:int = n + 251;
        var l252:int = n + 252;
        var l253:int = n + 253;
        var l254:int = n + 254;
        var l255:int = n + 255;
        var l256:int = n + 256;
        var l257:int = n + 257;
        var l258:int = n + 258;
        var l259:int = n + 259;
        var l260:int = n + 260;
        var l261:int = n + 261;
        var l262:int = n + 262;
        var l263:int = n + 263;
        var l264:int = n + 264;
        var l265:int = n + 265;
        var l266:int = n + 266;
        var l267:int = n + 267;
        var l268:int = n + 268;
        var l269:int = n + 269;
        var l270:int = n + 270;
        var l271:int = n + 271;
        var l272:int = n + 272;
        var l273:int = n + 273;
        var l274:int = n + 274;
        var l275:int = n + 275;
        var l276:int = n + 276;
        var l277:int = n + 277;
        var l278:int = n + 278;
        var l279:int = n + 279;
        var l280:int = n + 280;
        var l281:int = n + 281;
        var l282:int = n + 282;
        var l283:int = n + 283;
        var l284:int = n + 284;
        var l285:int = n + 285;
        var l286:int = n + 286;
        var l287:int = n + 287;
        var l288:int = n + 288;
        var l289:int = n + 289;
        var l290:int = n + 290;
        var l291:int = n + 291;
        var l292:int = n + 292;
        var l293:int = n + 293;
        var l294:int = n + 294;
        var l295:int = n + 295;
        var l296:int = n + 296;
        var l297:int = n + 297;
        var l298:int = n + 298;
        var l299:int = n + 299;
        return l0 + l7 + l14 + l21 + l28 + l35 + l42 + l49 + l56 + l63 + l70 + l77 + l84 + l91 + l98 + l105 + l112 + l119 + l126 + l133 + l140 + l147 + l154 + l161 + l168 + l175 + l182 + l189 + l196 + l203 + l210 + l217 + l224 + l231 + l238 + l245 + l252 + l259 + l266 + l273 + l280 + l287 + l294;
    }

    private function v(x:*):* { return x; }

    private function kind(x:*):String {
        var out:Array = [];
        switch (x) {
            case 1: out.push("one");
            case 2: out.push("two"); break;
            case "1": out.push("text1"); break;
            default: out.push("default");
            case 3: out.push("three"); break;
            case null: out.push("null"); break;
        }
        return out.join("+");
    }

    private function dense(n:int):String {
        switch (n) {
            case 0: return "zero";
            case 1: return "one";
            case 2: return "two";
            case 3: return "three";
            case 4: return "four";
            case 5: return "five";
            default: return "many";
        }
    }

    private function switches():void {
        trace("switch", kind(v(1)), "|", kind(v(2)), "|", kind(v("1")), "|", kind(v(3)), "|", kind(v(9)), "|",
              kind(v(null)), "|", kind(v(undefined)), "|", kind(v(1.0)));
        var out:Array = [];
        for (var i:int = -1; i <= 6; i++) out.push(dense(i));
        trace("dense switch", out.join(","));
        var calls:Array = [];
        var mark:Function = function (s:String, r:*):* { calls.push(s); return r; };
        switch (mark("subject", 2)) {
            case mark("a", 1): calls.push("A"); break;
            case mark("b", 2): calls.push("B"); break;
            case mark("c", 3): calls.push("C"); break;
        }
        trace("case order", calls.join(","));
        var s:String = "";
        switch (v("x")) { }
        switch (v("y")) { default: s += "only default"; }
        trace("empty switch", s);
    }

    private function loops():void {
        var i:int = 0, out:Array = [];
        do { out.push(i); i++; } while (i < 3);
        do { out.push("once"); } while (false);
        trace("do-while", out.join(","));
        var n:int = 0;
        while (true) { if (++n > 4) break; }
        trace("while break", n);
        var sum:int = 0;
        for (var k:int = 0; k < 10; k++) { if (k % 2) continue; sum += k; }
        trace("continue", sum);
        var count:int = 0;
        for (var a:Number = 0; a != 1; a += 0.25) count++;
        trace("float loop", count);
        var r:Array = [];
        for (var j:int = 5; j > 0; j -= 2) r.push(j);
        trace("down", r.join(","));
        var x:uint = 3, steps:Array = [];
        while (x-- > 0) steps.push(x);
        trace("postfix", steps.join(","), x);
    }

    private function labels():void {
        var out:Array = [];
        outer: for (var i:int = 0; i < 4; i++) {
            for (var j:int = 0; j < 4; j++) {
                if (j == 2) continue outer;
                if (i == 2) break outer;
                out.push(i + "" + j);
            }
        }
        trace("labelled", out.join(","));
        var found:String = "none";
        search: for each (var row:Array in [[1, 2], [3, 4], [5, 6]]) {
            for each (var cell:int in row) {
                if (cell == 4) { found = "row " + row; break search; }
            }
        }
        trace("labelled for each", found);
        var log:Array = [];
        block: {
            log.push("in");
            if (v(true)) break block;
            log.push("skipped");
        }
        log.push("out");
        trace("labelled block", log.join(","));
        var w:int = 0, hits:int = 0;
        loop: while (w < 10) {
            w++;
            switch (w % 3) {
                case 0: continue loop;
                case 1: hits++; break;
                default: if (w > 7) break loop;
            }
        }
        trace("switch in loop", w, hits);
    }

    private function logic():void {
        var calls:Array = [];
        var t:Function = function (s:String, r:*):* { calls.push(s); return r; };
        var r1:* = t("a", 0) || t("b", "") || t("c", "yes") || t("d", 1);
        var r2:* = t("e", 1) && t("f", null) && t("g", 1);
        trace("short circuit", r1, r2, calls.join(""));
        trace("conditional", v(0) ? "t" : "f", v("0") ? "t" : "f", v(NaN) ? "t" : "f", v([]) ? "t" : "f", v(-0) ? "t" : "f");
        trace("not", !v(""), !v("a"), !v(null), !v(undefined), !v({}));
        trace("equality", v(null) == v(undefined), v(null) === v(undefined), v("1") == v(1), v("1") === v(1),
              v(NaN) == v(NaN), v(0) == v(-0), v(true) == v(1), v("") == v(0), v(1) === v(1.0));
        trace("compare", v(1) < v(2), v("a") < v("b"), v(undefined) < v(1), v(null) < v(1), v(NaN) <= v(NaN), v("2") > v(10));
        var y:int = 5;
        y += 2; y -= 1; y *= 3; y /= 2; y %= 5; y <<= 3; y >>= 1; y |= 1; y &= 13; y ^= 6;
        trace("compound", y);
        var s:String = "a";
        s += 1; s += null;
        trace("string compound", s);
    }

    // Conditional branches on comparisons, NaN included: each row is "<", "<=", ">", ">=", "==", "!=",
    // "===", "!==" as taken (1) or not (0), for typed Numbers and for untyped values.
    private function branches():void {
        var pairs:Array = [[1, 2], [2, 1], [1, 1], [NaN, 1], [1, NaN], [NaN, NaN], [-0, 0]];
        var typedRows:Array = [], anyRows:Array = [], negRows:Array = [];
        for each (var p:Array in pairs) {
            var a:Number = p[0], b:Number = p[1];
            var t:String = "";
            if (a < b) t += "1"; else t += "0";
            if (a <= b) t += "1"; else t += "0";
            if (a > b) t += "1"; else t += "0";
            if (a >= b) t += "1"; else t += "0";
            if (a == b) t += "1"; else t += "0";
            if (a != b) t += "1"; else t += "0";
            if (a === b) t += "1"; else t += "0";
            if (a !== b) t += "1"; else t += "0";
            typedRows.push(t);
            var x:* = p[0], y:* = p[1];
            var u:String = "";
            if (x < y) u += "1"; else u += "0";
            if (x <= y) u += "1"; else u += "0";
            if (x > y) u += "1"; else u += "0";
            if (x >= y) u += "1"; else u += "0";
            if (x == y) u += "1"; else u += "0";
            if (x != y) u += "1"; else u += "0";
            if (x === y) u += "1"; else u += "0";
            if (x !== y) u += "1"; else u += "0";
            anyRows.push(u);
            var n:String = "";
            if (!(a < b)) n += "1"; else n += "0";
            if (!(a <= b)) n += "1"; else n += "0";
            if (!(a > b)) n += "1"; else n += "0";
            if (!(a >= b)) n += "1"; else n += "0";
            negRows.push(n);
        }
        trace("branches typed", typedRows.join(" "));
        trace("branches any", anyRows.join(" "));
        trace("branches negated", negRows.join(" "));
        var loops:int = 0;
        var w:Number = NaN;
        while (w < 10) { loops++; break; }
        do { loops += 10; } while (w >= 0);
        for (var f:Number = 0; !(f >= 3); f++) loops += 100;
        trace("NaN loops", loops);
        var ints:String = "";
        var i1:int = -5, i2:int = 3;
        if (i1 < i2) ints += "a";
        if (uint(i1) < uint(i2)) ints += "b"; else ints += "B";
        var u1:uint = 4294967295, u2:uint = 1;
        if (u1 > u2) ints += "c";
        if (i1 > u2) ints += "D"; else ints += "d";
        trace("int and uint compares", ints);
    }

    // Integer constants around the encodings the compiler picks for them.
    private function constants():void {
        trace("constants", v(127), v(128), v(-128), v(-129), v(255), v(256), v(32767), v(32768), v(-32768), v(-32769),
              v(65535), v(65536), v(2147483647), v(-2147483648), v(2147483648), v(4294967295), v(4294967296), v(-4294967296));
        var big:Array = [0x7fffffff, 0x80000000, 0xffffffff, -0x80000000, 1e3, 0.5, -0.0001];
        trace("constant array", big.join(","));
    }

    // Typed locals: the translator's int and Number paths.
    private function typed():void {
        var sum:int = 0, prod:Number = 1, bits:uint = 0;
        for (var i:int = 1; i <= 20; i++) {
            sum += i * i;
            prod *= 1.5;
            bits = (bits << 1) | (i & 1);
        }
        trace("typed loop", sum, prod, bits);
        var big:int = 2147483647;
        big++;
        var neg:int = -2147483648;
        neg--;
        var mul:int = 65536;
        mul *= 65536;
        trace("int wrap", big, neg, mul, int(2147483647 + v(1)));
        var u:uint = 0;
        u--;
        var half:int = 7 / 2;
        var q:Number = 7 / 2;
        trace("uint wrap", u, "int division", half, q, -7 / 2 | 0, int(-3.99), uint(3.99));
        var d:Number = 0.1;
        var acc:Number = 0;
        for (var k:int = 0; k < 10; k++) acc += d;
        trace("float sum", acc, acc == 1, Math.abs(acc - 1) < 1e-12);
        var mixed:Number = 5;
        var mi:int = 3;
        trace("mixed", mixed / mi, mi / 2, mi % 2, -mi % 2, mixed % mi, mi << 30, mi >>> 1, -mi >> 1, -mi >>> 28);
        var str:String = "n=" + mi + mixed;
        var cmp:Boolean = mi < mixed && mixed <= 5 && mi != 4;
        trace("typed text", str, cmp, mi == 3.0, mixed === 5);
        var zero:int = 0, five:int = 5, m5:int = -5;
        var q1:int = five / zero;
        trace("division by zero", five / zero, m5 / zero, zero / zero, five % zero, q1, int(m5 / zero), uint(five / zero));
        var bigU:uint = 4294967295;
        var twice:Number = bigU * 2;
        var wrapped:uint = bigU * 2;
        var sumU:uint = bigU + bigU;
        var negI:int = -bigU;
        trace("uint overflow", twice, wrapped, sumU, negI, bigU + 1, bigU >> 1, bigU >>> 1, ~bigU);
    }
}
}
