// Sends "held" an object that holds itself, then one 100,000 levels deep, then "after"; reports
// each message's status as "status" and what a send threw as "threw".
import flash.Lib;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class CyclicSender {
    static var out:LocalConnection;

    static function send(args:Array<Dynamic>) {
        try {
            Reflect.callMethod(out, Reflect.field(out, "send"), args);
        } catch (e:Dynamic) {
            Lib.fscommand("threw", Std.string(e));
        }
    }

    static function main() {
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
        var self:Dynamic = {};
        self.me = self;
        send(["held", "m", self]);
        var deep:Dynamic = {};
        var at:Dynamic = deep;
        for (i in 0...100000) {
            at.c = {};
            at = at.c;
        }
        send(["held", "m", deep]);
        send(["held", "m", "after"]);
    }
}
