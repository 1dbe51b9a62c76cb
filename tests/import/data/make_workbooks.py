# Workbooks made by openpyxl, and variants of them rewritten with zipfile the way other programs
# write their parts, for the workbook reader's tests. Usage: make_workbooks.py <directory>
import datetime, re, sys, zipfile
import openpyxl

out = sys.argv[1]
sheet = 'xl/worksheets/sheet1.xml'

def fill(ws, row0=1, col0=1):
    def put(r, c, v, fmt=None):
        cell = ws.cell(row=row0 + r, column=col0 + c, value=v)
        if fmt:
            cell.number_format = fmt
    put(0, 0, 'Time'); put(0, 1, 'Host'); put(0, 2, 'Message')
    put(1, 0, '2023-03-17 13:25:58.962'); put(1, 1, '10.1.2.3'); put(1, 2, '[S=1] a')
    put(2, 0, datetime.datetime(2023, 3, 17, 13, 25, 59, 15000), 'yyyy-mm-dd hh:mm:ss.000')
    put(2, 1, '10.1.2.3'); put(2, 2, '="[S=2] " & "x"')
    put(3, 0, datetime.time(13, 26, 0)); put(3, 2, 'line1\nline2 "q"'); put(3, 3, 42); put(3, 4, True)
    put(4, 0, datetime.datetime(2023, 3, 17, 13, 26, 1), 'dd/mm/yyyy hh:mm'); put(4, 2, 3.25)

def rewrite(source, target, change, extra=None):
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            data = change(item.filename, data)
            if data is not None:
                zout.writestr(item.filename, data)
        for name, data in (extra or {}).items():
            zout.writestr(name, data)

wb = openpyxl.Workbook(); fill(wb.active); wb.save(out + '/basic.xlsx')
wb = openpyxl.Workbook(); fill(wb.active, 3, 3); wb.save(out + '/c3.xlsx')
wb = openpyxl.Workbook(); first = wb.active; first['A1'] = 'not this sheet'
fill(wb.create_sheet('Log')); wb.active = 1; wb.save(out + '/second-sheet.xlsx')

def no_dimension(name, data):
    return re.sub(rb'<dimension[^>]*/>', b'', data) if name == sheet else data
rewrite(out + '/basic.xlsx', out + '/no-dimension.xlsx', no_dimension)

def wrong_dimension(name, data):
    return re.sub(rb'<dimension[^>]*/>', b'<dimension ref="A1"/>', data) if name == sheet else data
rewrite(out + '/basic.xlsx', out + '/wrong-dimension.xlsx', wrong_dimension)

# Shared strings instead of inline ones, one of them as rich text with a phonetic run.
strings = []
def to_shared(name, data):
    if name == sheet:
        def cell(m):
            strings.append(m.group(2))
            return b'<c ' + m.group(1) + b't="s"><v>' + str(len(strings) - 1).encode() + b'</v></c>'
        return re.sub(rb'<c ([^>]*?)t="inlineStr"><is><t>(.*?)</t></is></c>', cell, data, flags=re.S)
    if name == 'xl/_rels/workbook.xml.rels':
        return data.replace(b'</Relationships>', b'<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/'
                            b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    return data
rewrite(out + '/basic.xlsx', out + '/shared.xlsx', to_shared)
items = []
for s in strings:
    if s == b'[S=1] a':
        items.append(b'<si><r><t>[S=1]</t></r><r><rPr><b/></rPr><t xml:space="preserve"> a</t></r>'
                     b'<rPh sb="0" eb="1"><t>ignored</t></rPh></si>')
    else:
        items.append(b'<si><t xml:space="preserve">' + s + b'</t></si>')
sst = (b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' + b''.join(items) + b'</sst>')
with zipfile.ZipFile(out + '/shared.xlsx', 'a') as z:
    z.writestr('xl/sharedStrings.xml', sst)

# Damaged: cut in half; a sheet that is not XML.
data = open(out + '/basic.xlsx', 'rb').read()
open(out + '/truncated.xlsx', 'wb').write(data[:len(data) // 2])
rewrite(out + '/basic.xlsx', out + '/bad-sheet.xlsx', lambda n, d: b'<worksheet><sheetData><row>' if n == sheet else d)

# A bomb: a small archive whose text would pass 300 MiB (one long string used in every row).
long_text = 'x' * 10000
rows = ''.join('<row r="%d"><c r="A%d" t="s"><v>1</v></c><c r="B%d" t="s"><v>0</v></c></row>' % (i, i, i)
               for i in range(2, 40002))
bomb_sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
              '<row r="1"><c r="A1" t="inlineStr"><is><t>Time</t></is></c><c r="B1" t="inlineStr"><is><t>Message'
              '</t></is></c></row>' + rows + '</sheetData></worksheet>')
bomb_sst = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>' + long_text +
            '</t></si><si><t>13:00:00</t></si></sst>')
rewrite(out + '/basic.xlsx', out + '/bomb.xlsx', lambda n, d: bomb_sheet.encode() if n == sheet else to_shared(n, d),
        {'xl/sharedStrings.xml': bomb_sst})

# Sizes that lie: a sheet declared 3 GiB, and one declared shorter than it is.
def declare(source, target, size):
    data = bytearray(open(source, 'rb').read())
    name = sheet.encode()
    for signature, offset in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
        at = data.find(signature)
        while at >= 0:
            name_length_at = at + (26 if signature == b'PK\x03\x04' else 28)
            length = int.from_bytes(data[name_length_at:name_length_at + 2], 'little')
            start = name_length_at + (4 if signature == b'PK\x03\x04' else 18)
            if bytes(data[start:start + length]) == name:
                data[at + offset:at + offset + 4] = size.to_bytes(4, 'little')
            at = data.find(signature, at + 4)
    open(target, 'wb').write(bytes(data))
declare(out + '/basic.xlsx', out + '/declared-huge.xlsx', 3 * 1024 * 1024 * 1024)
declare(out + '/basic.xlsx', out + '/declared-short.xlsx', 300)
