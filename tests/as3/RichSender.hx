// Sends "rich" a date, an XML value, a byte array and an object whose two members name one
// array; reports the status as "status".
import flash.Lib;
import flash.events.StatusEvent;
import flash.net.LocalConnection;
import flash.utils.ByteArray;

class RichSender {
    static var out:LocalConnection;

    static function main() {
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
        var bytes = new ByteArray();
        bytes.writeByte(1);
        bytes.writeByte(255);
        var list:Array<Dynamic> = ["x", "y", "z"];
        var o:Dynamic = {zz: list, aa: list};
        out.send("rich", "got", Date.fromTime(1672531200000.0), new flash.xml.XML("<root a='t'>v</root>"), bytes, o);
    }
}
