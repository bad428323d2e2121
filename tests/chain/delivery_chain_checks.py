#!/usr/bin/env python3
"""Checks for the delivery tests: the messages at the point, what reached the uplink, and the
mail the uplink's gateway made of it."""
import calendar, email.parser, email.utils, os, random, re, sys, struct, time, zlib, zipfile, socket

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
    print('FAIL: no netmail message file-attaches %s' % expect)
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
        date = d[p + 14:p + 34]
        p += 34                          # 14 bytes of fields + 20 bytes of date
        fields = []
        for _ in range(4):
            e = d.index(b'\0', p)
            fields.append(d[p:e]); p = e + 1
        to, frm, subj, text = [x.decode('latin-1') for x in fields]
        kl = [l[1:] for l in re.split(r'\r\n|\r|\n', text) if l.startswith('\x01')]
        msgs.append({'onode': onode, 'dnode': dnode, 'onet': onet, 'dnet': dnet, 'attr': attr, 'date': date,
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

FTS_DATE = re.compile(r'(\d\d) ([A-Z][a-z]{2}) (\d\d)  (\d\d):(\d\d):(\d\d)')
OLD_DATE = re.compile(r'(\d\d?) ([A-Z][a-z]{2}) (\d{4}) (\d\d):(\d\d):(\d\d)')
MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']

def date_field_time(field):
    """Seconds since 1970 (read as UTC) of a message's date field, in either form; None otherwise."""
    text = cstr(field).decode('latin-1')
    m = FTS_DATE.fullmatch(text) or OLD_DATE.fullmatch(text)
    if not m or m.group(2) not in MONTHS:
        return None
    d, mon, y, hh, mm, ss = m.groups()
    year = int(y) + (2000 if len(y) == 2 else 0)
    return calendar.timegm((year, MONTHS.index(mon) + 1, int(d), int(hh), int(mm), int(ss)))

def fts_date_ok(field):
    """19 characters in the form DD Mon YY  HH:MM:SS, then a NUL."""
    return len(field) == 20 and field[19:] == b'\0' and FTS_DATE.fullmatch(field[:19].decode('latin-1')) is not None

TIC_REQUIRED = ['Area', 'Origin', 'From', 'File', 'Crc', 'Path', 'Seenby']

def check_tic(raw, inb, names, area, point, upname, uplink, desc, fpw, replaces='', ldesc=()):
    """Problems of one received TIC file, and the file it names."""
    probs = []
    rest = raw.replace(b'\r\n', b'')
    if not raw.endswith(b'\r\n') or b'\n' in rest or b'\r' in rest:
        probs.append('lines are not all terminated by CR LF')
    lines = [l.decode('latin-1') for l in re.split(rb'\r\n|\r|\n', raw)]
    if lines and lines[-1] == '':
        lines.pop()
    keywords = {l.split(' ', 1)[0].lower() for l in lines}
    missing = [k for k in TIC_REQUIRED if k.lower() not in keywords]
    if missing:
        probs.append('Path' + ' line missing' if missing == ['Path'] else 'keywords missing: ' + ' '.join(missing))
    tfile = next((l[5:] for l in lines if l.startswith('File ')), None)
    if tfile not in names:
        probs.append('File %r is not one of the hatched files' % tfile)
        return probs, tfile
    tf_path = os.path.join(inb, tfile)
    received = open(tf_path, 'rb').read() if os.path.isfile(tf_path) else None
    crc = '%08X' % (zlib.crc32(received) & 0xffffffff) if received is not None else None
    size = str(len(received)) if received is not None else '<size of the received file>'
    if crc is None:
        probs.append('the file named by its File line (%r) is not in the secure inbound' % tfile)
    path = next((l for l in lines if l.startswith('Path ')), None)
    want = ['AREA ' + area, 'Origin ' + point, 'From ' + point, 'To %s, %s' % (upname, uplink),
            'File ' + tfile] + (['Replaces ' + replaces] if replaces else []) + ['Desc ' + desc] + \
           ['LDesc ' + line for line in ldesc] + ['Size ' + size, 'Crc ' + (crc or '<CRC-32 of the received file>'),
            'Created by Zadazi 1.0', path, 'Seenby ' + point, 'Pw ' + fpw]
    if path:
        m = re.fullmatch(r'Path (\S+) (\d+) (.+) UTC', path)
        if not m or m.group(1) != point:
            probs.append('Path line %r does not name the point %s' % (path, point))
        elif time.asctime(time.gmtime(int(m.group(2)))) != m.group(3):
            probs.append('Path line %r: the UTC time is not the Unix time' % path)
    else:
        want.remove(None)
    probs += ['line %d: got %r, want %r' % (i + 1, g, w)
              for i, (g, w) in enumerate(zip(lines + [None] * len(want), want)) if g != w]
    if len(lines) > len(want):
        probs.append('%d extra line(s): %r' % (len(lines) - len(want), lines[len(want):]))
    return probs, tfile

def verify(argv):
    (inb, insecure, originals, area, point, uplink, upname, desc, fpw, kill) = argv[:10]
    # With -r and -l: the mask, and the file whose lines are the LDesc lines (code page 866 bytes).
    replaces, ldesc_file = argv[10:12] if len(argv) >= 12 else ('', '')
    ldesc = ()
    if ldesc_file:
        ldesc = [l.decode('latin-1') for l in re.split(rb'\r\n|\r|\n', open(ldesc_file, 'rb').read())]
        if ldesc and ldesc[-1] == '':
            ldesc.pop()
    kill = kill == '1'
    names = sorted(os.listdir(originals))
    ok = True
    def report(good, what, detail=''):
        nonlocal ok
        print('%s: %s%s' % ('PASS' if good else 'FAIL', what, (' -- ' + detail) if detail and not good else ''))
        ok = ok and good

    listing = sorted(os.listdir(inb))
    print('  secure inbound:   %d file(s)%s' % (len(listing), (': ' + ' '.join(listing)) if len(listing) < 8 else ''))
    bad = sorted(os.listdir(insecure))
    report(not bad, 'nothing arrived in the non-secure inbound', 'found: ' + ' '.join(bad))

    # the hatched files, byte-identical
    for fname in names:
        rpath = os.path.join(inb, fname)
        if not os.path.isfile(rpath):
            report(False, 'hatched file %s arrived at the uplink' % fname, 'not in secure inbound')
            continue
        orig = open(os.path.join(originals, fname), 'rb').read()
        got = open(rpath, 'rb').read()
        if len(names) == 1 or got != orig:
            report(got == orig, 'hatched file %s arrived byte-identical (%d bytes)' % (fname, len(orig)),
                   'received %d bytes, differs from the original' % len(got))

    # the TIC files: one for each hatched file, with every required keyword
    tics = [f for f in listing if f.lower().endswith('.tic')]
    report(len(tics) == len(names), '%d TIC file(s) arrived' % len(names), 'found %d' % len(tics))
    tic_probs, covered = [], []
    for tic in tics:
        probs, tfile = check_tic(open(os.path.join(inb, tic), 'rb').read(), inb, names, area, point, upname, uplink,
                                 desc, fpw, replaces, ldesc)
        covered.append(tfile)
        tic_probs += ['%s: %s' % (tic, p) for p in probs]
    path_probs = [p for p in tic_probs if 'Path' in p]
    report(not path_probs, 'Path: every TIC file has a Path line naming %s at the time of its hatch' % point,
           '; '.join(path_probs[:3]))
    report(not tic_probs and sorted(covered) == names,
           'every TIC file has Area, Origin, From, File, Crc, Path, Seenby and the expected lines%s; '
           'Size and Crc are the size and CRC-32 of the received file'
           % (', Replaces and LDesc as written' if replaces else ''), '; '.join(tic_probs[:3]))

    # the netmail packet(s)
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
    if len(msgs) <= 2:
        for m in msgs:
            print('  message from "%s" to "%s" attr=%04x date=%r subject="%s" kludges=%s' % (
                m['from'], m['to'], m['attr'], cstr(m['date']).decode('latin-1'), m['subj'], m['kludges']))
    hdr_ok = bool(hdrs) and all(
        (h['orignet'], h['orignode'], h['destnet'], h['destnode']) == (pn, pf, un, uf)
        and h['origpoint'] in (None, pp) and h['destpoint'] in (None, up) for _, h in hdrs)
    report(hdr_ok, 'netmail packet(s) arrived, addressed from %s to %s' % (point, uplink),
           'no packet' if not hdrs else 'wrong packet header address')
    want_msgs = [(f, 'file-attach message for %s' % f, kill) for f in names]
    want_msgs += [(t, 'file-attach message for %s' % t, True) for t in tics]
    mids, problems = [], []
    dates, intls, msgid_forms = [], [], []
    for subj, what, kfs in want_msgs:
        cand = [m for m in msgs if m['subj'] == subj]
        if len(cand) != 1:
            problems.append('%s: found %d message(s) with subject %r' % (what, len(cand), subj))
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
        if not mid or len(mid.split()) != 2 or mid.split()[0] != point:
            probs.append('MSGID %r' % mid)
        else:
            mids.append(mid)
            if not re.fullmatch(r'[0-9a-f]{8}', mid.split()[1]):
                msgid_forms.append('%r' % mid)
        intl = kl_value(m['kludges'], 'INTL')
        if intl != '%d:%d/%d %d:%d/%d' % (uz, un, uf, pz, pn, pf):
            intls.append('%r' % intl)
        if not fts_date_ok(m['date']):
            dates.append('%r' % m['date'])
        flags = (kl_value(m['kludges'], 'FLAGS') or '').split()
        if ('KFS' in flags) != kfs:
            probs.append('FLAGS KFS %s' % ('missing' if kfs else 'unexpected'))
        problems += ['%s: %s' % (what, p) for p in probs]
    report(not problems, '%d file-attach message(s): file-attached, %s -> %s, FLAGS KFS where asked for' % (
        len(want_msgs), point, uplink), '; '.join(problems[:3]))
    report(not dates, 'packed date: every message is dated DD Mon YY  HH:MM:SS with its NUL', ', '.join(dates[:3]))
    report(not intls, 'INTL: every message has INTL %d:%d/%d %d:%d/%d, without points' % (uz, un, uf, pz, pn, pf),
           ', '.join(intls[:3]))
    report(not msgid_forms, 'MSGID: every serial is eight lower-case hexadecimal digits', ', '.join(msgid_forms[:3]))
    report(len(set(mids)) == len(mids) == len(want_msgs), 'the %d messages have different MSGIDs' % len(want_msgs),
           '%d different of %d' % (len(set(mids)), len(mids)))
    return 0 if ok else 1

def old_serial(rng):
    """The serial as it was drawn before: eight of 0-9, A-Z and a-z."""
    alphabet = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'
    return ''.join(rng.choice(alphabet) for _ in range(8))

def oldforms(argv):
    """Rewrites the point's messages and TIC files into the forms written before: a date of
    '23 Nov 2024 23:59:41' that fills its field, serials of letters and digits, INTL with the
    points, and TIC files without their Path line."""
    netmail, outbound = argv
    rng = random.Random(14)  # the same serials every time
    for path, b in read_msgs(netmail):
        t = date_field_time(b[144:164])
        old = time.strftime('%d %b %Y %H:%M:%S', time.gmtime(t)).lstrip('0').encode()
        b = b[:144] + old.ljust(20, b'\0')[:20] + b[164:]
        b = re.sub(rb'\x01INTL (\S+) (\S+)\r\n', lambda m: b'\x01INTL 2:123/45 2:123/45.6\r\n', b)
        b = re.sub(rb'(\x01MSGID: \S+ )[0-9a-f]{8}', lambda m: m.group(1) + old_serial(rng).encode(), b)
        open(path, 'wb').write(b)
    for f in os.listdir(outbound):
        if f.lower().endswith('.tic'):
            full = os.path.join(outbound, f)
            raw = open(full, 'rb').read()
            open(full, 'wb').write(re.sub(rb'Path [^\r]*\r\n', b'', raw))
    return 0

def packets(argv):
    """Writes every packet that arrived (bare or in a bundle) as a file of its own."""
    inb, dest = argv
    found, _ = collect_packets(inb)
    for i, (label, data) in enumerate(found):
        open(os.path.join(dest, '%03d.pkt' % i), 'wb').write(data)
    return 0

def mailcheck(argv):
    """The mail iftoss made: each message's mail has the message's time as its Date, to the second,
    and every mail its own Message-ID."""
    maildir, netmail, fake = argv
    fake_t = calendar.timegm(time.strptime(fake, '%Y-%m-%d %H:%M:%S'))
    stored = {}
    for path, b in read_msgs(netmail):
        stored[os.path.basename(cstr(b[72:144]).decode('latin-1'))] = (b[144:164], date_field_time(b[144:164]))
    mails = {}
    names = sorted(os.listdir(maildir)) if os.path.isdir(maildir) else []
    for f in names:
        text = open(os.path.join(maildir, f), 'rb').read().decode('latin-1')
        head = text.split('<<__EOF__\n', 1)[-1]
        msg = email.parser.Parser().parsestr(head, headersonly=True)
        mails[msg['Subject']] = msg
    ok = True
    def report(good, what, detail=''):
        nonlocal ok
        print('%s: %s%s' % ('PASS' if good else 'FAIL', what, (' -- ' + detail) if detail and not good else ''))
        ok = ok and good
    equal, wrong = 0, []
    for subj, (field, t) in sorted(stored.items()):
        mail = mails.get(subj)
        got = email.utils.parsedate_to_datetime(mail['Date']) if mail and mail['Date'] else None
        got_t = calendar.timegm(got.replace(tzinfo=None).timetuple()) if got else None  # its wall clock
        if t is not None and got_t == t and fake_t <= t <= fake_t + 5:
            equal += 1
        else:
            wrong.append('%s: message %r, mail %r' % (subj, cstr(field).decode('latin-1'), mail and mail['Date']))
    ids = [m['Message-ID'] for m in mails.values()]
    print('  iftoss: %d mail(s) for %d message(s); Date equals the message time to the second in %d; '
          '%d different Message-IDs' % (len(mails), len(stored), equal, len(set(ids))))
    report(equal == len(stored) and len(mails) == len(stored),
           "iftoss Date: each mail's Date is its message's time (%s) to the second" % fake, '; '.join(wrong[:3]))
    report(len(set(ids)) == len(ids) == len(stored), 'iftoss Message-ID: the %d mails have different Message-IDs'
           % len(stored), '%d different of %d' % (len(set(ids)), len(ids)))
    return 0 if ok else 1

def weeks(argv):
    """Each week's file reached the uplink once, unchanged, in a session with a TIC file whose Crc
    is that file's; every TIC file that arrived belongs to one week; nothing is left waiting."""
    weekdir, sessions, insecure, packetdir, point = argv
    ok = True
    def report(good, what, detail=''):
        nonlocal ok
        print('%s: %s%s' % ('PASS' if good else 'FAIL', what, (' -- ' + detail) if detail and not good else ''))
        ok = ok and good
    crc = lambda b: '%08X' % (zlib.crc32(b) & 0xffffffff)
    received = []  # (session, name, bytes)
    for n, session in enumerate(sorted(os.listdir(sessions))):
        for f in sorted(os.listdir(os.path.join(sessions, session))):
            received.append((n + 1, f, open(os.path.join(sessions, session, f), 'rb').read()))
    for n in sorted({r[0] for r in received}):
        print('  session %d brought: %s' % (n, ' '.join(f for s, f, _ in received if s == n)))
    tics = []
    for s, f, b in received:
        if f.lower().endswith('.tic'):
            lines = b.decode('latin-1').split('\r\n')
            field = lambda k: next((l[len(k) + 1:] for l in lines if l.startswith(k + ' ')), None)
            tics.append((s, f, field('File'), field('Crc'), field('Path'), field('Replaces'), field('Desc')))
    used = set()
    for week in sorted(os.listdir(weekdir)):
        content = open(os.path.join(weekdir, week), 'rb').read()
        where = [s for s, f, b in received if f == 'nodelist.zip' and b == content]
        tic = [t for t in tics if t[0] in where and t[2] == 'nodelist.zip' and t[3] == crc(content)
               and (t[4] or '').split(' ')[0] == point and t[5] == 'nodelist.zip'
               and t[6] == 'Nodelist of week %s' % week]
        used.update(t[:2] for t in tic)
        report(len(where) == 1 and len(tic) == 1,
               "week %s: its nodelist.zip (Crc %s) and its TIC file (Replaces nodelist.zip, Desc from its "
               "FILE_ID.DIZ) reached the uplink" % (week, crc(content)),
               'file in %d session(s), TIC files %r' % (len(where), tic))
    others = [t for t in tics if t[:2] not in used]
    report(not others, 'every TIC file that arrived belongs to one week', repr(others))
    stray = [f for s, f, _ in received if not f.lower().endswith(('.tic', '.pkt')) and f != 'nodelist.zip']
    report(not stray and not os.listdir(insecure), 'nothing else arrived, nothing in the non-secure inbound',
           ' '.join(stray + os.listdir(insecure)))
    report(not os.listdir(packetdir), "nothing is left in crashmail's PACKETDIR", ' '.join(os.listdir(packetdir)))
    return 0 if ok else 1

def freeport(argv):
    s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1]); s.close(); return 0

if __name__ == '__main__':
    cmd, rest = sys.argv[1], sys.argv[2:]
    sys.exit({'corrupt': corrupt, 'pointcheck': pointcheck, 'verify': verify, 'oldforms': oldforms,
              'packets': packets, 'mailcheck': mailcheck, 'weeks': weeks, 'freeport': freeport}[cmd](rest))
