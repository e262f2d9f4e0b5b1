// Holds "values"; got(...) reports each value it was given as "v" with "label=type:value",
// in the form the ActionScript 1/2 receiver of the same test uses.
import flash.Lib;
import flash.net.LocalConnection;

class Values {
    static var lc:LocalConnection;

    static function typeOf(x:Dynamic):String {
        var t:String = untyped __typeof__(x);
        return t == "object" && x == null ? "null" : t;
    }

    static function report(label:String, value:String) Lib.fscommand("v", label + "=" + value);

    static function got(e:Dynamic, b:Dynamic, s:Dynamic, n:Dynamic, f:Dynamic, t:Dynamic,
            fa:Dynamic, nu:Dynamic, un:Dynamic, arr:Dynamic, obj:Dynamic) {
        report("empty", typeOf(e) + ":" + e.length);
        report("blank", typeOf(b) + ":" + b.length);
        report("text", typeOf(s) + ":" + s);
        report("number", typeOf(n) + ":" + n);
        report("fraction", typeOf(f) + ":" + f);
        report("true", typeOf(t) + ":" + t);
        report("false", typeOf(fa) + ":" + fa);
        report("null", typeOf(nu));
        report("undefined", typeOf(un));
        report("array", typeOf(arr) + ":" + arr.length + ":" + arr[1] + ":" + arr[2][0]);
        report("object", obj.k + ":" + obj.n.m);
    }

    static function main() {
        lc = new LocalConnection();
        lc.client = {got: got};
        lc.connect("values");
        Lib.fscommand("r", "connected=true");
    }
}
