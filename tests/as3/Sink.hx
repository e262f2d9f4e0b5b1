// Holds "_sink": seq(i) reports i as "seq", big(s) the length of s as "big".
import flash.Lib;
import flash.net.LocalConnection;

class Sink {
    static var lc:LocalConnection;

    static function main() {
        lc = new LocalConnection();
        lc.client = {
            seq: function(i:Dynamic) Lib.fscommand("seq", Std.string(i)),
            big: function(s:String) Lib.fscommand("big", Std.string(s.length))
        };
        lc.connect("_sink");
        Lib.fscommand("r", "connected=true");
    }
}
