@x const é = <T,>(a: T) => /[/]\//g.test(`a${b ? <A.b c="d" {...e}>f {g}<i/></A.b> : `${1.5e-3}`}`);
function f() { return <>
let y /* z */ // w
