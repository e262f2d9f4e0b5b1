// The benchmark's receiver: ping(i) answers pong(i) to "_a"; big(s) reports the length as "big".
import flash.Lib;
import flash.net.LocalConnection;

class BenchB {
    static var lc:LocalConnection;
    static var out:LocalConnection;

    static function main() {
        lc = new LocalConnection();
        out = new LocalConnection();
        lc.client = {
            ping: function(i:Int) out.send("_a", "pong", i),
            big: function(s:String) Lib.fscommand("big", Std.string(s.length))
        };
        lc.connect("_b");
        Lib.fscommand("ready");
    }
}
