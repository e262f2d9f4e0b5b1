// Holds the connection "held" and reports each call of its method m as the command "m", and a
// call its client cannot take as "async".
import flash.Lib;
import flash.events.AsyncErrorEvent;
import flash.net.LocalConnection;

class Holder {
    static var lc:LocalConnection;

    static function main() {
        lc = new LocalConnection();
        lc.client = {m: function(x:Dynamic) Lib.fscommand("m", Std.string(x))};
        lc.addEventListener(AsyncErrorEvent.ASYNC_ERROR,
            function(e:AsyncErrorEvent) Lib.fscommand("async", e.text));
        try {
            lc.connect("held");
            Lib.fscommand("r", "connected=true");
        } catch (e:Dynamic) {
            Lib.fscommand("r", "connected=" + Std.string(e));
        }
    }
}
