// The benchmark's sender: pings "_b" and pings again on each pong until 1000, then says
// "done"; sendBig() sends "_b" 40,000 characters, about the most a message may carry.
import flash.Lib;
import flash.net.LocalConnection;

class BenchA {
    static var lc:LocalConnection;
    static var out:LocalConnection;

    static function main() {
        lc = new LocalConnection();
        out = new LocalConnection();
        var s = StringTools.lpad("", "x", 40000);
        lc.client = {
            pong: function(i:Int) if (i < 1000) out.send("_b", "ping", i + 1) else Lib.fscommand("done"),
            sendBig: function() out.send("_b", "big", s)
        };
        lc.connect("_a");
        out.send("_b", "ping", 0);
    }
}
