// Takes "race" in its first frame (reporting "r connected=..." and each call of m as "m"), and
// sends m("x") to it, reporting the status as "status".
import flash.Lib;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class Racer {
    static var lc:LocalConnection;
    static var out:LocalConnection;

    static function main() {
        lc = new LocalConnection();
        lc.client = {m: function(x:Dynamic) Lib.fscommand("m", Std.string(x))};
        try {
            lc.connect("race");
            Lib.fscommand("r", "connected=true");
        } catch (e:Dynamic) {
            Lib.fscommand("r", "connected=false");
        }
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
        out.send("race", "m", "x");
    }
}
