// As the test's ActionScript 2 sender: sends "m" with "1" to "recv", then "m" with "2" to
// "late", then takes "late" itself; reports each status as "status" and each "m" as "m".
import flash.Lib;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class OrderSender {
    static var out:LocalConnection;
    static var late:LocalConnection;

    public static function send() {
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
        out.send("recv", "m", "1");
        out.send("late", "m", "2");
        late = new LocalConnection();
        late.client = { m: function(x:Dynamic) Lib.fscommand("m", Std.string(x)) };
        late.connect("late");
    }

    static function main() {
        send();
    }
}
