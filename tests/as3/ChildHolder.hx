// A movie to be loaded by another: holds the connection "child", reporting each call of its
// method m as the command "m" with "child:" and its value, and sends "m" with "from the child"
// to "held", reporting the status as "status".
import flash.Lib;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class ChildHolder {
    static var lc:LocalConnection;
    static var out:LocalConnection;

    static function main() {
        lc = new LocalConnection();
        lc.client = {m: function(x:Dynamic) Lib.fscommand("m", "child:" + Std.string(x))};
        lc.connect("child");
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
        out.send("held", "m", "from the child");
    }
}
