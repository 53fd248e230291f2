#!/usr/bin/env python3
# Finds the code strings that kavpack writes for the standard filters. The
# decoder recognises them by size and CRC-32 and only after the check byte
# (byte 0 = exclusive-or of the others) matched. Both are linear over GF(2),
# so byte 0 and the last six bytes of a readable text are solved for with
# Gaussian elimination. The output is pasted into pack/filter_code.cpp.
import zlib
table=[(1,53,0xAD576887,"x86 call"),(2,57,0x3CD7E57E,"x86 call/jump"),(3,120,0x3769893F,"ia64 branch"),
(6,29,0x0E06077D,"delta"),(4,149,0x1C2C5DC8,"rgb predict"),(5,216,0xBC85E701,"audio predict"),(7,40,0x46B9C560,"case escape")]
def check(b): 
    x=0
    for v in b[1:]: x^=v
    return x
def val(b):
    return zlib.crc32(bytes(b)) | (check(b)^b[0])<<32   # 40-bit vector, must equal target|0
for kind,size,crc,name in table:
    txt=("kavpack standard filter: "+name+" ").encode()
    base=[0]+list((txt*10)[:size-1])
    free=[0]+list(range(size-6,size))  # byte 0 and last 6 bytes
    fbits=[(p,k) for p in free for k in range(8)]
    b0=val(base); target=crc
    cols=[]
    for p,k in fbits:
        b=list(base); b[p]^=1<<k; cols.append(val(b)^b0)
    need=b0^target  # want val(b)=target (check diff 0)
    # solve sum x_i cols_i = need
    rows=[(cols[i],1<<i) for i in range(len(cols))]
    basis={}
    for v,m in rows:
        for bit in reversed(range(40)):
            if not (v>>bit)&1: continue
            if bit in basis: v^=basis[bit][0]; m^=basis[bit][1]
            else: basis[bit]=(v,m); break
    v=need; m=0
    for bit in reversed(range(40)):
        if (v>>bit)&1:
            assert bit in basis; v^=basis[bit][0]; m^=basis[bit][1]
    b=list(base)
    for i,(p,k) in enumerate(fbits):
        if (m>>i)&1: b[p]^=1<<k
    assert zlib.crc32(bytes(b))==crc and check(b)==b[0] and len(b)==size
    print("    // kind %d: %s"%(kind,name))
    s=", ".join("0x%02X"%x for x in b)
    import textwrap
    print("    {%d, {%s}},"%(kind, "\n        ".join(textwrap.wrap(s,100))))
