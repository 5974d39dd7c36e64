import maker from "../art/maker.svg";

export function MakerCredit() {
  return (
    <span className="maker-credit">
      by <img src={maker} alt="" width={16} height={16} /> Tuvim Labs
    </span>
  );
}
