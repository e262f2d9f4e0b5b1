// Sends "_sink" 200 numbered messages, then one of 40,000 characters (about the most a
// message may carry); reports each status as "status".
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
        out.send("_sink", "big", StringTools.lpad("", "x", 40000));
    }
}
