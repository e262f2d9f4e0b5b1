// Sends "_sink" 200 numbered messages, then one of 16 Mi characters; reports each status as
// "status".
import flash.Lib;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class Source {
    static var out:LocalConnection;

    static function main() {
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
        for (i in 0...200)
            out.send("_sink", "seq", i);
        var s = "x";
        for (i in 0...24)
            s += s;
        out.send("_sink", "big", s);
    }
}
