// Sends "values" every kind of value, then changes the object it sent; reports the status as
// "status".
import flash.Lib;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class ValuesSender {
    static var out:LocalConnection;

    static function main() {
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
        var obj:Dynamic = {k: "v", n: {m: 1}};
        var arr:Array<Dynamic> = [1, "two", [3]];
        var undef:Dynamic = untyped __global__["undefined"];
        out.send("values", "got", "", " ", "text", 42, 1.5, true, false, null, undef, arr, obj);
        obj.k = "changed";
    }
}
