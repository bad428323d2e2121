#!/usr/bin/env python3
"""Checks for the delivery chain test: the messages at the point, and what reached the uplink."""
import os, re, sys, struct, zlib, zipfile, socket

def addr4(s):
    m = re.fullmatch(r'(\d+):(\d+)/(\d+)(?:\.(\d+))?', s.strip())
    if not m:
        raise ValueError('bad address %r' % s)
    return tuple(int(x or 0) for x in m.groups())

def cstr(b):
    return b.split(b'\0', 1)[0]

# ---------------------------------------------------------- stored messages at the point
def read_msgs(netmail):
    out = []
    for f in sorted(os.listdir(netmail), key=lambda x: (len(x), x)):
        m = re.fullmatch(r'(\d+)\.msg', f)
        if not m or m.group(1) == '1':
            continue
        b = open(os.path.join(netmail, f), 'rb').read()
        if len(b) < 190:
            continue
        out.append((os.path.join(netmail, f), b))
    return out

def corrupt(argv):
    """Upper-case the path in the subject of the message attaching the hatched file."""
    netmail, fname = argv
    for path, b in read_msgs(netmail):
        subj = cstr(b[72:144])
        if os.path.basename(subj.decode('latin-1')) == fname:
            nb = bytearray(b)
            nb[72:72 + len(subj)] = subj.upper()
            open(path, 'wb').write(bytes(nb))
            print('corrupted subject of %s: %s -> %s' % (os.path.basename(path), subj.decode(), subj.upper().decode()))
            return 0
    print('no message attaching %s found in %s' % (fname, netmail))
    return 1

def pointcheck(argv):
    """Right after the tool ran: the file-attach message names the expected absolute path."""
    netmail, expect = argv
    subs = []
    for path, b in read_msgs(netmail):
        subs.append((os.path.basename(path), cstr(b[72:144]).decode('latin-1'),
                     struct.unpack('<H', b[186:188])[0]))
    for n, s, a in subs:
        print('  NETMAIL %-6s attr=%04x subject=%s' % (n, a, s))
    if any(s == expect for n, s, a in subs):
        print('PASS: a netmail message file-attaches %s' % expect)
        return 0
    print('FAIL: no netmail message (other than 1.msg) file-attaches %s' % expect)
    return 1

# ---------------------------------------------------------- type-2 packets at the uplink
def parse_pkt(d, label):
    if len(d) < 60:
        raise ValueError('%s: too short for a packet' % label)
    h = struct.unpack('<12H', d[:24])
    orignode, destnode, ver, orignet, destnet = h[0], h[1], h[9], h[10], h[11]
    if ver != 2:
        raise ValueError('%s: packet version %d, not 2' % (label, ver))
    cw, cwv = struct.unpack('<H', d[44:46])[0], struct.unpack('>H', d[40:42])[0]
    hdr = {'orignode': orignode, 'destnode': destnode, 'orignet': orignet, 'destnet': destnet,
           'origzone': struct.unpack('<H', d[34:36])[0], 'destzone': struct.unpack('<H', d[36:38])[0],
           'origpoint': None, 'destpoint': None}
    if cw == cwv and cw & 1:            # type 2+
        hdr['origzone'], hdr['destzone'], hdr['origpoint'], hdr['destpoint'] = struct.unpack('<4H', d[46:54])
    msgs, p = [], 58
    while True:
        if p + 2 > len(d):
            raise ValueError('%s: truncated packet' % label)
        t = struct.unpack('<H', d[p:p + 2])[0]
        if t == 0:
            break
        if t != 2:
            raise ValueError('%s: bad message type %d at offset %d' % (label, t, p))
        onode, dnode, onet, dnet, attr, cost = struct.unpack('<6H', d[p + 2:p + 14])
        p += 34                          # 14 bytes of fields + 20 bytes of date
        fields = []
        for _ in range(4):
            e = d.index(b'\0', p)
            fields.append(d[p:e]); p = e + 1
        to, frm, subj, text = [x.decode('latin-1') for x in fields]
        kl = [l[1:] for l in re.split(r'\r\n|\r|\n', text) if l.startswith('\x01')]
        msgs.append({'onode': onode, 'dnode': dnode, 'onet': onet, 'dnet': dnet, 'attr': attr,
                     'to': to, 'from': frm, 'subj': subj, 'kludges': kl, 'where': label})
    return hdr, msgs

ARCMAIL = re.compile(r'.*\.(mo|tu|we|th|fr|sa|su)[0-9a-z]$', re.I)

def collect_packets(inb):
    """Bare *.pkt and *.pkt inside zip bundles."""
    found, notes = [], []
    for f in sorted(os.listdir(inb)):
        full = os.path.join(inb, f)
        if f.lower().endswith('.pkt'):
            found.append((f, open(full, 'rb').read()))
        elif ARCMAIL.match(f):
            if zipfile.is_zipfile(full):
                with zipfile.ZipFile(full) as z:
                    for n in z.namelist():
                        if n.lower().endswith('.pkt'):
                            found.append(('%s:%s' % (f, n), z.read(n)))
            else:
                notes.append('bundle %s is not a zip archive, not examined' % f)
    return found, notes

def kl_value(kl, key):
    for k in kl:
        if k.startswith(key + ' ') or k.startswith(key + ':'):
            return k[len(key):].lstrip(':').strip()
    return None

def msg_addrs(m):
    """(orig, dest) 4D strings of a packed message using INTL/FMPT/TOPT."""
    intl = kl_value(m['kludges'], 'INTL')
    dz = oz = None
    if intl:
        parts = intl.split()
        if len(parts) == 2:
            dz, oz = addr4(parts[0])[0], addr4(parts[1])[0]
    fmpt = int(kl_value(m['kludges'], 'FMPT') or 0)
    topt = int(kl_value(m['kludges'], 'TOPT') or 0)
    return ((oz, m['onet'], m['onode'], fmpt), (dz, m['dnet'], m['dnode'], topt))

def verify(argv):
    (inb, insecure, orig_file, fname, area, point, uplink, upname, desc, fpw, kill) = argv
    kill = kill == '1'
    ok = True
    def report(good, what, detail=''):
        nonlocal ok
        print('%s: %s%s' % ('PASS' if good else 'FAIL', what, (' -- ' + detail) if detail and not good else ''))
        ok = ok and good

    listing = sorted(os.listdir(inb))
    print('  secure inbound:   %s' % ' '.join(listing))
    bad = sorted(os.listdir(insecure))
    print('  insecure inbound: %s' % (' '.join(bad) or '(empty)'))

    # 1. nothing in the non-secure inbound
    report(not bad, 'nothing arrived in the non-secure inbound', 'found: ' + ' '.join(bad))

    # 2. the hatched file, byte-identical
    orig = open(orig_file, 'rb').read()
    rpath = os.path.join(inb, fname)
    got = open(rpath, 'rb').read() if os.path.isfile(rpath) else None
    if got is None:
        report(False, 'hatched file %s arrived at the uplink' % fname, 'not in secure inbound')
    else:
        report(got == orig, 'hatched file %s arrived byte-identical (%d bytes)' % (fname, len(orig)),
               'received %d bytes, differs from the original' % len(got))

    # 3. the TIC file
    tics = [f for f in listing if f.lower().endswith('.tic')]
    if len(tics) != 1:
        report(False, 'exactly one TIC file arrived', 'found %d: %s' % (len(tics), ' '.join(tics)))
    else:
        raw = open(os.path.join(inb, tics[0]), 'rb').read()
        rest = raw.replace(b'\r\n', b'')
        crlf = raw.endswith(b'\r\n') and b'\n' not in rest and b'\r' not in rest
        lines = [l.decode('latin-1') for l in re.split(rb'\r\n|\r|\n', raw)]
        if lines and lines[-1] == '':
            lines.pop()
        tfile = next((l[5:] for l in lines if l.startswith('File ')), None)
        tf_path = os.path.join(inb, tfile) if tfile and os.path.basename(tfile) == tfile else None
        crc = None
        if tf_path and os.path.isfile(tf_path):
            crc = '%08X' % (zlib.crc32(open(tf_path, 'rb').read()) & 0xffffffff)
        want = ['AREA ' + area, 'Origin ' + point, 'From ' + point, 'To %s, %s' % (upname, uplink),
                'File ' + fname, 'Desc ' + desc, 'Crc ' + (crc or '<CRC-32 of the received file>'),
                'Created by Zadazi 1.0', 'Seenby ' + point, 'Pw ' + fpw]
        diff = ['line %d: got %r, want %r' % (i + 1, g, w)
                for i, (g, w) in enumerate(zip(lines + [None] * 10, want)) if g != w]
        if len(lines) > len(want):
            diff.append('%d extra line(s): %r' % (len(lines) - len(want), lines[len(want):]))
        if not crlf:
            diff.append('lines are not all terminated by CR LF')
        if crc is None:
            diff.append('the file named by its File line (%r) is not in the secure inbound' % tfile)
        report(not diff, 'TIC %s has the ten expected lines, File names the received file, Crc matches it' % tics[0],
               '; '.join(diff))

    # 4. the netmail packet(s)
    try:
        pkts, notes = collect_packets(inb)
        for n in notes:
            print('  note: ' + n)
        msgs, hdrs = [], []
        for label, data in pkts:
            h, ms = parse_pkt(data, label)
            hdrs.append((label, h)); msgs += ms
    except Exception as e:
        report(False, 'netmail packets parse', str(e)); pkts, msgs, hdrs = [], [], []
    pz, pn, pf, pp = addr4(point)
    uz, un, uf, up = addr4(uplink)
    for label, h in hdrs:
        print('  packet %s: %d:%d/%d.%s -> %d:%d/%d.%s, %d message(s)' % (
            label, h['origzone'], h['orignet'], h['orignode'], h['origpoint'],
            h['destzone'], h['destnet'], h['destnode'], h['destpoint'],
            sum(1 for m in msgs if m['where'] == label)))
    for m in msgs:
        print('  message from "%s" to "%s" attr=%04x subject="%s" kludges=%s' % (
            m['from'], m['to'], m['attr'], m['subj'], m['kludges']))
    hdr_ok = bool(hdrs) and all(
        (h['orignet'], h['orignode'], h['destnet'], h['destnode']) == (pn, pf, un, uf)
        and h['origpoint'] in (None, pp) and h['destpoint'] in (None, up) for _, h in hdrs)
    report(hdr_ok, 'netmail packet(s) arrived, addressed from %s to %s' % (point, uplink),
           'no packet' if not hdrs else 'wrong packet header address')
    tic_name = tics[0] if len(tics) == 1 else None
    def find(subj):
        return [m for m in msgs if m['subj'] == subj]
    want_msgs = [(fname, 'file-attach message for %s' % fname, kill), (tic_name, 'file-attach message for the TIC', True)]
    mids = []
    for subj, what, kfs in want_msgs:
        cand = find(subj) if subj else []
        if len(cand) != 1:
            report(False, what, 'found %d message(s) with subject %r' % (len(cand), subj))
            continue
        m = cand[0]
        o, d = msg_addrs(m)
        probs = []
        if not m['attr'] & 0x0010:
            probs.append('file-attached bit not set (attr %04x)' % m['attr'])
        fmt = lambda a: '%s:%s/%s.%s' % a
        if o != (pz, pn, pf, pp):
            probs.append('from %s, not %s' % (fmt(o), point))
        if d != (uz, un, uf, up):
            probs.append('to %s, not %s' % (fmt(d), uplink))
        if m['to'] != upname:
            probs.append('to name %r' % m['to'])
        mid = kl_value(m['kludges'], 'MSGID')
        if not mid or mid.split()[0] != point or len(mid.split()) != 2:
            probs.append('MSGID %r' % mid)
        else:
            mids.append(mid)
        flags = (kl_value(m['kludges'], 'FLAGS') or '').split()
        if ('KFS' in flags) != kfs:
            probs.append('FLAGS KFS %s' % ('missing' if kfs else 'unexpected'))
        report(not probs, '%s: file-attached, %s -> %s%s' % (what, point, uplink, ', FLAGS KFS' if kfs else ''),
               '; '.join(probs))
    if len(mids) == 2:
        report(mids[0] != mids[1], 'the two messages have different MSGIDs', 'both %r' % mids[0])
    return 0 if ok else 1

def freeport(argv):
    s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1]); s.close(); return 0

if __name__ == '__main__':
    cmd, rest = sys.argv[1], sys.argv[2:]
    sys.exit({'corrupt': corrupt, 'pointcheck': pointcheck,
              'verify': verify, 'freeport': freeport}[cmd](rest))
