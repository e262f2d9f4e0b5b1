// Reports as the command "r" what each use of LocalConnection gives: "ok", a value, or the
// error's class and number; and each status event's level as "status".
import flash.Lib;
import flash.errors.ArgumentError;
import flash.errors.TypeError;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class Rules {
    static var kept:Array<LocalConnection> = [];

    static function attempt(label:String, f:Void->Dynamic) {
        var value:String;
        try {
            var v:Dynamic = f();
            value = v == null ? "ok" : Std.string(v);
        } catch (e:ArgumentError) {
            value = "ArgumentError " + e.errorID;
        } catch (e:TypeError) {
            value = "TypeError " + e.errorID;
        } catch (e:Dynamic) {
            value = "other " + Std.string(e);
        }
        Lib.fscommand("r", label + "=" + value);
    }

    static function connection():LocalConnection {
        var lc = new LocalConnection();
        lc.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
        kept.push(lc);
        return lc;
    }

    static function main() {
        var a = connection(), b = connection(), c = connection(), d = connection(), s = connection();
        attempt("is the class", () -> Std.isOfType(a, LocalConnection));
        attempt("its class's name", () -> flash.Lib.as(untyped __global__["flash.utils.getQualifiedClassName"](a), String));
        attempt("client", () -> a.client == a);
        attempt("held in another case", () -> { a.connect("HELD"); null; });
        attempt("free name", () -> { a.connect("Fresh"); null; });
        attempt("second connect", () -> { a.connect("other"); null; });
        attempt("name with colon", () -> { b.connect("localhost:x"); null; });
        attempt("underscore", () -> { b.connect("_Under"); null; });
        attempt("held here", () -> { c.connect("_under"); null; });
        attempt("no name", () -> { c.connect(null); null; });
        attempt("empty name", () -> { c.connect(""); null; });
        for (m in ["send", "connect", "close", "allowDomain", "allowInsecureDomain", "domain"])
            attempt("reserved " + m, () -> { s.send("held", m); null; });
        attempt("no method", () -> { s.send("held", null); null; });
        attempt("empty method", () -> { s.send("held", ""); null; });
        attempt("domain", () -> s.domain);
        attempt("supported", () -> LocalConnection.isSupported);
        attempt("to nobody", () -> { s.send("nobody", "m"); null; });
        attempt("to the holder", () -> { s.send("HELD", "m", 1); null; });
        attempt("with its domain", () -> { s.send("localhost:held", "m", 2); null; });
        attempt("no such method", () -> { s.send("held", "nothing"); null; });
        attempt("within 40K", () -> { s.send("nobody", "m", StringTools.lpad("", "x", 40000)); null; });
        attempt("past 40K", () -> { s.send("nobody", "m", StringTools.lpad("", "x", 41000)); null; });
        attempt("close", () -> { a.close(); null; });
        attempt("closed name", () -> { d.connect("fresh"); null; });
        attempt("close again", () -> { a.close(); null; });
    }
}
