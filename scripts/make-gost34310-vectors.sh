#!/bin/sh
# Writes tests/data/vectors/gost34310-sign.txt: GOST 34.310-95 signatures made by an independent
# implementation, the GOST 3410 classes of Bouncy Castle (Debian package libbcprov-java), over its
# published CryptoPro parameter sets A, B and XchA. The digest is given as octets (read least
# significant octet first, as both implementations do); k is recovered from the signature and the
# private key, so that signing with that k can be checked too.
# Usage: scripts/make-gost34310-vectors.sh   (needs java, javac and /usr/share/java/bcprov.jar)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jar=${BCPROV_JAR:-/usr/share/java/bcprov.jar}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/Gost34310Vectors.java" <<'JAVA'
import java.math.BigInteger;
import java.security.SecureRandom;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.cryptopro.CryptoProObjectIdentifiers;
import org.bouncycastle.asn1.cryptopro.GOST3410NamedParameters;
import org.bouncycastle.asn1.cryptopro.GOST3410ParamSetParameters;
import org.bouncycastle.crypto.AsymmetricCipherKeyPair;
import org.bouncycastle.crypto.generators.GOST3410KeyPairGenerator;
import org.bouncycastle.crypto.params.GOST3410KeyGenerationParameters;
import org.bouncycastle.crypto.params.GOST3410Parameters;
import org.bouncycastle.crypto.params.GOST3410PrivateKeyParameters;
import org.bouncycastle.crypto.params.GOST3410PublicKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.GOST3410Signer;

public class Gost34310Vectors {
    static String hex(BigInteger v) { return v.toString(16).toUpperCase(); }
    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02x", x & 0xff));
        return s.toString();
    }
    public static void main(String[] args) {
        SecureRandom random = new SecureRandom();
        ASN1ObjectIdentifier[] sets = {CryptoProObjectIdentifiers.gostR3410_94_CryptoPro_A,
                                       CryptoProObjectIdentifiers.gostR3410_94_CryptoPro_B,
                                       CryptoProObjectIdentifiers.gostR3410_94_CryptoPro_XchA};
        String[] names = {"CryptoPro-A", "CryptoPro-B", "CryptoPro-XchA"};
        for (int i = 0; i < sets.length; ++i) {
            GOST3410ParamSetParameters ps = GOST3410NamedParameters.getByOID(sets[i]);
            GOST3410Parameters params = new GOST3410Parameters(ps.getP(), ps.getQ(), ps.getA());
            GOST3410KeyPairGenerator gen = new GOST3410KeyPairGenerator();
            gen.init(new GOST3410KeyGenerationParameters(random, params));
            for (int j = 0; j < 3; ++j) {
                AsymmetricCipherKeyPair pair = gen.generateKeyPair();
                BigInteger x = ((GOST3410PrivateKeyParameters) pair.getPrivate()).getX();
                BigInteger y = ((GOST3410PublicKeyParameters) pair.getPublic()).getY();
                byte[] digest = new byte[32];
                random.nextBytes(digest);
                GOST3410Signer signer = new GOST3410Signer();
                signer.init(true, new ParametersWithRandom(pair.getPrivate(), random));
                BigInteger[] rs = signer.generateSignature(digest);
                GOST3410Signer verifier = new GOST3410Signer();
                verifier.init(false, pair.getPublic());
                if (!verifier.verifySignature(digest, rs[0], rs[1])) throw new IllegalStateException("no verify");
                BigInteger q = ps.getQ();
                byte[] rev = new byte[32];
                for (int t = 0; t < 32; ++t) rev[t] = digest[31 - t];
                BigInteger e = new BigInteger(1, rev).mod(q);
                if (e.signum() == 0) e = BigInteger.ONE;
                BigInteger k = rs[1].subtract(x.multiply(rs[0])).multiply(e.modInverse(q)).mod(q);
                System.out.println(hex(ps.getP()) + " " + hex(q) + " " + hex(ps.getA()) + " " + hex(x) + " " + hex(y)
                                   + " " + hex(digest) + " " + hex(k) + " " + hex(rs[0]) + " " + hex(rs[1]) + " "
                                   + names[i] + "-" + j);
            }
        }
    }
}
JAVA
javac -cp "$jar" -d "$work" "$work/Gost34310Vectors.java"
out="$root/tests/data/vectors/gost34310-sign.txt"
{
    echo "# Provenance: made by scripts/make-gost34310-vectors.sh with Bouncy Castle $(basename "$(readlink -f "$jar")" .jar) (GOST3410Signer, CryptoPro parameter sets), an implementation independent of this code."
    echo "# GOST 34.310-95 signatures. e = digest octets read least significant first, mod q (1 when 0); s = (x*r + k*e) mod q; r = (a^k mod p) mod q."
    echo "# Columns: p q a x y digest_hex k r s note (numbers in hexadecimal, most significant digit first)"
    java -cp "$jar:$work" Gost34310Vectors
} > "$out"
echo "wrote $out"
