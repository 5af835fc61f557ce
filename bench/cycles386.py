"""An 80386 cost model for 32-bit code, driven by Unicorn (execution) and
capstone (decoding), in the manner of the shared 8088 model.

Each executed instruction costs its clock count from Intel's 80386 timing
tables (the programmer's reference figures for a 386DX with a 32-bit bus and
no wait states):
  - base clocks per instruction form: register, memory or immediate operands
    (ALU r,r 2 / r,m 6 / m,r 7; MOV r,m 4 / m,r 2; MOVZX 3 / 6; shifts 3 / 7,
    RCL/RCR 9 / 10; BT 3 / 12, BTS/BTR 6 / 13; BSF/BSR 10 + 3n, n the bit
    scanned to; PUSH 2, POP 4; ...);
  - taken jumps, calls, returns and loops add m, the components of the next
    instruction (its opcode with ModR/M and SIB, each prefix, a displacement,
    an immediate: one each), which the 386 must fetch again; a conditional
    jump not taken costs 3;
  - REP string instructions cost a start-up plus a figure per repetition
    (REP MOVS 7 + 4n, REP STOS 5 + 5n, REP LODS 5 + 6n), n = ECX at the start;
  - 1 clock more for an address with both a base and an index register, and
    2 more for each data access that crosses a dword boundary (a second bus
    cycle).
It is an estimate: the 386 has no cache here, and the model leaves out the
prefetch queue (an instruction is assumed fetched when it starts, except
after a jump), wait states, DRAM refresh and the overlap of execution with
bus cycles. It serves to compare routines and changes, not to predict a
given machine to the clock.

Use:
    meter = Meter(mu, code_address, code_bytes)   # before mu.emu_start
    ... mu.emu_start(...)
    meter.end(stop_address)
    meter.cycles, meter.ni (instructions), meter.marks / meter.snap as in the
    8088 model: code offsets put in `marks` snapshot (cycles, ni) when
    execution first reaches them.
"""
import capstone
from capstone import x86_const as X
from unicorn import UC_HOOK_CODE, UC_HOOK_MEM_READ, UC_HOOK_MEM_WRITE
from unicorn.x86_const import UC_X86_REG_ECX, UC_X86_REG_EIP

md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32)
md.detail = True

ALU = {'add', 'adc', 'sub', 'sbb', 'and', 'or', 'xor'}
JCC = {'je', 'jne', 'jb', 'jae', 'ja', 'jbe', 'jl', 'jge', 'jle', 'jg', 'jo', 'jno', 'js', 'jns', 'jp', 'jnp'}
SHIFTS = {'shl', 'sal', 'shr', 'sar', 'rol', 'ror'}
# Base clocks by operand kinds: r register, m memory, i immediate.
FORMS = {
    'mov': {('r', 'r'): 2, ('r', 'm'): 4, ('m', 'r'): 2, ('r', 'i'): 2, ('m', 'i'): 2},
    'alu': {('r', 'r'): 2, ('r', 'm'): 6, ('m', 'r'): 7, ('r', 'i'): 2, ('m', 'i'): 7},
    'cmp': {('r', 'r'): 2, ('r', 'm'): 6, ('m', 'r'): 5, ('r', 'i'): 2, ('m', 'i'): 5},
    'test': {('r', 'r'): 2, ('r', 'm'): 5, ('m', 'r'): 5, ('r', 'i'): 2, ('m', 'i'): 5},
    'movzx': {('r', 'r'): 3, ('r', 'm'): 6},
    'xchg': {('r', 'r'): 3, ('r', 'm'): 5, ('m', 'r'): 5},
    'bt': {('r', 'r'): 3, ('m', 'r'): 12, ('r', 'i'): 3, ('m', 'i'): 6},
    'bts': {('r', 'r'): 6, ('m', 'r'): 13, ('r', 'i'): 6, ('m', 'i'): 8},
}
SIMPLE = {'clc': 2, 'stc': 2, 'cmc': 2, 'cld': 2, 'std': 2, 'cli': 3, 'sti': 3, 'lahf': 2, 'sahf': 3,
          'cbw': 3, 'cwde': 3, 'cwd': 2, 'cdq': 2, 'nop': 3, 'xlatb': 5, 'pushfd': 4, 'popfd': 5,
          'pushal': 18, 'popal': 24, 'leave': 4, 'hlt': 5}
STRING1 = {'movsb': 7, 'movsw': 7, 'movsd': 7, 'stosb': 4, 'stosw': 4, 'stosd': 4,
           'lodsb': 5, 'lodsw': 5, 'lodsd': 5}
STRING_REP = {'movs': (7, 4), 'stos': (5, 5), 'lods': (5, 6)}
MULDIV = {'mul': 24, 'imul': 24, 'div': 38, 'idiv': 43}  # 9..38 early-out multiply: its midpoint


class Ins:
    __slots__ = ('size', 'text', 'kind', 'base', 'nottaken', 'target', 'per', 'components', 'bsf')


def components(insn):
    """What a taken jump's m counts for `insn` as the next instruction."""
    b = bytes(insn.bytes)
    n, p = 1, 0
    while b[p] in (0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3):
        n += 1
        p += 1
    if insn.disp_size:
        n += 1
    if insn.imm_size:
        n += 1
    return n


def classify(code, off):
    i = next(md.disasm(bytes(code[off:off + 16]), off, 1))
    m = i.mnemonic.split()[-1]
    rep = i.mnemonic.startswith('rep')
    ops = i.operands

    def kind(o):
        return {X.X86_OP_REG: 'r', X.X86_OP_MEM: 'm', X.X86_OP_IMM: 'i'}[o.type]
    kinds = tuple(kind(o) for o in ops)
    t = Ins()
    t.size, t.text, t.kind, t.target, t.per, t.bsf = i.size, i.mnemonic + ' ' + i.op_str, 'fixed', None, 0, False
    t.nottaken = 0
    t.components = components(i)
    base = None
    if m == 'mov':
        base = FORMS['mov'][kinds]
    elif m in ALU:
        base = FORMS['alu'][kinds]
    elif m in ('cmp', 'test'):
        base = FORMS[m][kinds]
    elif m in ('movzx', 'movsx'):
        base = FORMS['movzx'][kinds]
    elif m == 'xchg':
        base = FORMS['xchg'][kinds]
    elif m == 'bt':
        base = FORMS['bt'][kinds]
    elif m in ('bts', 'btr', 'btc'):
        base = FORMS['bts'][kinds]
    elif m in ('bsf', 'bsr'):
        base, t.bsf = 10, True
    elif m in ('inc', 'dec', 'neg', 'not'):
        base = 2 if kinds == ('r',) else 6
    elif m in SHIFTS:
        base = 3 if kinds[0] == 'r' else 7
    elif m in ('rcl', 'rcr'):
        base = 9 if kinds[0] == 'r' else 10
    elif m in ('shld', 'shrd'):
        base = 3 if kinds[0] == 'r' else 7
    elif m == 'lea':
        base = 2
    elif m.startswith('set'):
        base = 4 if kinds == ('r',) else 5
    elif m == 'push':
        base = 5 if kinds == ('m',) else 2
    elif m == 'pop':
        base = 5 if kinds == ('m',) else 4
    elif m == 'call':
        t.kind, base = 'jump', 10 if kinds == ('m',) else 7
    elif m == 'ret':
        t.kind, base = 'jump', 10
    elif m == 'jmp':
        t.kind, base = 'jump', 10 if kinds == ('m',) else 7
    elif m in JCC:
        t.kind, t.target, base, t.nottaken = 'cond', ops[0].imm, 7, 3
    elif m == 'loop':
        t.kind, t.target, base, t.nottaken = 'cond', ops[0].imm, 11, 11
    elif m == 'jecxz':
        t.kind, t.target, base, t.nottaken = 'cond', ops[0].imm, 9, 5
    elif rep and m[:-1] in STRING_REP:
        t.kind = 'rep'
        base, t.per = STRING_REP[m[:-1]]
    elif m in STRING1:
        base = STRING1[m]
    elif m in SIMPLE:
        base = SIMPLE[m]
    elif m in MULDIV:
        base = MULDIV[m] + (3 if 'm' in kinds else 0)
    else:
        raise ValueError('no 386 timing for ' + t.text + ' at %x' % off)
    for o in ops:
        if o.type == X.X86_OP_MEM and o.mem.base != 0 and o.mem.index != 0:
            base += 1  # base + index: one clock more for the address
    t.base = base
    return t


class Meter:
    """Attach to a Unicorn instance; counts clocks for the code at [code_lin, code_lin + len(code))."""

    def __init__(self, mu, code_lin, code):
        self.mu, self.code_lin, self.code = mu, code_lin, code
        self.cache = {}
        self.marks = set()
        self.snap = {}
        self.cycles = 0
        self.ni = 0
        self.pend = None
        self.pend_ecx = 0
        self.pend_bsf = 0
        self.split = 0
        self.hooks = [mu.hook_add(UC_HOOK_CODE, self._code, begin=code_lin, end=code_lin + len(code) - 1),
                      mu.hook_add(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, self._mem)]

    def close(self):
        for h in self.hooks:
            self.mu.hook_del(h)

    def _mem(self, uc, access, address, size, value, user):
        if (address & 3) + size > 4:
            self.split += 1

    def _ins(self, off):
        t = self.cache.get(off)
        if t is None:
            t = self.cache[off] = classify(self.code, off)
        return t

    def _finish(self, next_off):
        t = self.pend
        if t is None:
            return
        clocks = t.base + 2 * self.split
        m = self._ins(next_off).components if 0 <= next_off < len(self.code) else 1
        if t.kind == 'jump':
            clocks += m
        elif t.kind == 'cond':
            clocks += m if next_off == t.target else t.nottaken - t.base
        elif t.kind == 'rep':
            clocks += t.per * self.pend_ecx
        if t.bsf:
            clocks += 3 * self.pend_bsf
        self.cycles += clocks
        self.ni += 1
        self.pend = None
        self.split = 0

    def _code(self, uc, address, size, user):
        off = address - self.code_lin
        t = self.pend
        if t is not None and t.kind == 'rep' and self.pend_off == off:
            return  # the same REP instruction, one more repetition
        self._finish(off)
        if off in self.marks and off not in self.snap:
            self.snap[off] = (self.cycles, self.ni)
        t = self._ins(off)
        self.pend, self.pend_off = t, off
        if t.kind == 'rep':
            self.pend_ecx = uc.reg_read(UC_X86_REG_ECX)
        if t.bsf:
            # The bit it stops at: the lowest set bit of the source, read
            # before the instruction runs.
            i = next(md.disasm(bytes(self.code[off:off + 16]), 0, 1))
            src = i.operands[1]
            if src.type == X.X86_OP_REG:
                value = uc.reg_read(_uc_reg(src.reg))
            else:
                raise ValueError('bsf from memory is not modelled')
            self.pend_bsf = (value & -value).bit_length() - 1 if value else 32

    def end(self, final_lin):
        """Call after emu_start returns, with the address where execution stopped."""
        self._finish(final_lin - self.code_lin)


def _uc_reg(capstone_reg):
    from unicorn import x86_const as U
    name = md.reg_name(capstone_reg).upper()
    return getattr(U, 'UC_X86_REG_' + name)
