// Holds the connection "held" and reports each call of its method m as the command "m".
import flash.Lib;
import flash.net.LocalConnection;

class Holder {
    static var lc:LocalConnection;

    static function main() {
        lc = new LocalConnection();
        lc.client = { m: function(x:Dynamic) Lib.fscommand("m", Std.string(x)) };
        try {
            lc.connect("held");
            Lib.fscommand("r", "connected=true");
        } catch (e:Dynamic) {
            Lib.fscommand("r", "connected=" + Std.string(e));
        }
    }
}
