// Holds "recv" (its "m" reported as "m"), then sends as OrderSender does.
import flash.Lib;
import flash.net.LocalConnection;

class OrderBoth {
    static var receiver:LocalConnection;

    static function main() {
        receiver = new LocalConnection();
        receiver.client = { m: function(x:Dynamic) Lib.fscommand("m", Std.string(x)) };
        receiver.connect("recv");
        OrderSender.send();
    }
}
