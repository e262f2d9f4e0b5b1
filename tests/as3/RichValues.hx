// Holds "rich"; got(d, x, b, o) reports what each value became as "v": the date's class and
// time, the XML's class, the byte array's class, length and last byte, and whether the object's
// two members name one array, with that array's length.
import flash.Lib;
import flash.net.LocalConnection;
import flash.utils.ByteArray;

class RichValues {
    static var lc:LocalConnection;

    static function className(x:Dynamic):String {
        return x == null ? "null" : Type.getClassName(Type.getClass(x));
    }

    static function got(d:Dynamic, x:Dynamic, b:Dynamic, o:Dynamic) {
        Lib.fscommand("v", "date=" + className(d) + ":" + (d == null ? "" : Std.string(d.getTime())));
        Lib.fscommand("v", "xml=" + className(x));
        Lib.fscommand("v", "bytes=" + className(b) + (Std.isOfType(b, ByteArray) ? ":" + b.length + ":" + Std.string(untyped b[b.length - 1]) : ""));
        Lib.fscommand("v", "graph=" + Std.string(o.self == o) + ":" + Std.string(o.zz == o.aa) + ":" + o.zz.length);
    }

    static function main() {
        lc = new LocalConnection();
        lc.client = {got: got};
        lc.connect("rich");
        Lib.fscommand("r", "connected=true");
    }
}
