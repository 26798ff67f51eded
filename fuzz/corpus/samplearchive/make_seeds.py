#!/usr/bin/env python3
# Writes the small seed archives of fuzz_samplearchive beside this script:
# an M30 archive with a PCM entry, a damaged one, and older KVM/KMC archives.
import os, struct
here = os.path.dirname(os.path.abspath(__file__))
def fmt(ch, rate, bits):
    align = ch * bits // 8
    return struct.pack('<HHIIHHH', 1, ch, rate, rate * align, align, bits, 0)
def name(s): return s.encode().ljust(32, b'\0')
pcm = bytes(range(40))
data = fmt(1, 8000, 8) + pcm
m30 = b'M30\0' + struct.pack('<IIII', 0x30000, 0, 2, 28) + b'\0' * 8
m30 += name('a') + struct.pack('<IIiiI', len(data), 0x10001, 0, 0, len(pcm)) + data
m30 += name('b') + struct.pack('<IIiiI', 5, 0x20000, -1, 0, 0) + b'OggS\0'
open(os.path.join(here, 'm30.kvm'), 'wb').write(m30)
open(os.path.join(here, 'm30_cut.kvm'), 'wb').write(m30[:-20])
for magic in (b'KVM\0', b'KMC\0'):
    body = name('p') + fmt(2, 22050, 16)[:16] + b'\0\0\0\0' + struct.pack('<I', 16) + bytes(16)
    hdr = magic + struct.pack('<HHIII', 1, 1, 20, 20 + len(body), 0)
    old = hdr + body + name('o') + struct.pack('<I', 4) + b'OggS'
    open(os.path.join(here, magic[:3].decode().lower() + '.kvm'), 'wb').write(old)
